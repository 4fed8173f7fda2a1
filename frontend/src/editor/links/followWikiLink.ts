/**
 * Following a wiki-link: to a note of this channel, to one of several candidates the user picks
 * from toasts, to a note of another channel, or to a new note the toast offers to create. One
 * follow runs at a time; a click while one runs is ignored.
 */
import type { WikilinkResolution } from "../../native/commands";

/** A note a link may lead to, with the channel that holds it. */
export interface LinkCandidate {
  path: string;
  channelId: string;
}

/** What the channel's index answers for a target. */
export type LocalLinkAnswer = WikilinkResolution;

/** What the sync server answers for a target. */
export type ServerLinkAnswer =
  | { kind: "none" }
  | { kind: "elsewhere"; channel?: string | null }
  | { kind: "ambiguous"; candidates: LinkCandidate[]; othersClosed?: boolean }
  | { kind: "note"; path: string; channelId: string };

/** A toast's action. */
interface ToastAction {
  label: string;
  run: () => void;
}

/** What link following is given by the pane. */
export interface LinkFollowContext {
  resolveLocal(target: string): Promise<LocalLinkAnswer>;
  /** The open channel: the id it is bound to (null when kept only here) and its folder. */
  channel(): { boundId: string | null; folder: string } | null;
  /** The open note's document id in the channel's registry. */
  docId(): string | null;
  signedIn(): boolean;
  resolveOnServer(docId: string, target: string): Promise<ServerLinkAnswer>;
  openNoteByPath(path: string): Promise<void> | void;
  /** Opens a note of another channel of the workspace (the shell's note-link opener). */
  openInOtherChannel(candidate: LinkCandidate): Promise<void> | void;
  /** Whether a note of this channel at `path` is on this computer. */
  noteHere(path: string): Promise<boolean>;
  /** Whether a note may be created at `folder`/`name`.md. */
  canCreate(folder: string, name: string): boolean;
  createNoteAt(folder: string, name: string): Promise<unknown>;
  toast(text: string, action?: ToastAction): void;
}

const idOf = (channel: { boundId: string | null; folder: string }) => channel.boundId ?? `local:${channel.folder}`;

/** Makes the pane's link follower over `ctx`. */
export function linkFollower(ctx: LinkFollowContext): (target: string) => Promise<void> {
  let running = false;

  function missing(target: string): void {
    const cut = target.lastIndexOf("/");
    const folder = cut < 0 ? "" : target.slice(0, cut);
    const name = cut < 0 ? target : target.slice(cut + 1);
    const at = ctx.channel();
    const create = () => {
      const now = ctx.channel();
      if (now === null || at === null || now.folder !== at.folder) {
        ctx.toast("That link is in another channel. Open it again to create its note.");
        return;
      }
      if (!ctx.canCreate(folder, name)) {
        ctx.toast("You can't add notes here.");
        return;
      }
      void Promise.resolve(ctx.createNoteAt(folder, name)).catch((error) =>
        console.warn("making a note from a link failed", error),
      );
    };
    const allowed = at !== null && ctx.canCreate(folder, name);
    ctx.toast("No note at this link yet.", allowed ? { label: "Create it", run: create } : undefined);
  }

  function ambiguous(candidates: LinkCandidate[], othersClosed: boolean): void {
    const choose = candidates.length > 0 ? "Choose one, or write" : "Write";
    ctx.toast(
      `More than one note matches this link${othersClosed ? ", and others you can't open" : ""}. ${choose} more of its path.`,
    );
    const here = ctx.channel();
    for (const candidate of candidates.slice(0, 3)) {
      ctx.toast(candidate.path, {
        label: "Open",
        run: () =>
          void (async () => {
            if (here === null || candidate.channelId !== idOf(here)) {
              ctx.toast("That note is in another channel. Open that channel to read it.");
            } else if (!(await ctx.noteHere(candidate.path))) {
              ctx.toast("That note is not on this computer yet. Try again once the channel has synced.");
            } else await ctx.openNoteByPath(candidate.path);
          })().catch((error) => console.warn("wiki-link navigation failed", error)),
      });
    }
    const rest = candidates.length - 3;
    if (rest > 0)
      ctx.toast(`${rest}${rest === 1 ? " more match" : " more matches"}. Write more of the link's path to choose.`);
  }

  const cannotAsk = () =>
    ctx.toast("This link can't be checked right now. Try again once you are online and signed in.");

  async function follow(target: string): Promise<void> {
    const local = await ctx.resolveLocal(target);
    const channel = ctx.channel();
    if (local.kind === "note") return void (await ctx.openNoteByPath(local.value.path));
    if (local.kind === "ambiguous") {
      const id = channel === null ? "" : idOf(channel);
      return ambiguous(
        local.value.map((hit) => ({ path: hit.path, channelId: id })),
        false,
      );
    }
    if (channel === null || channel.boundId === null) return missing(target);
    const docId = ctx.docId();
    if (docId === null || !ctx.signedIn()) return cannotAsk();
    let answer: ServerLinkAnswer;
    try {
      answer = await ctx.resolveOnServer(docId, target);
    } catch {
      return cannotAsk();
    }
    switch (answer.kind) {
      case "none":
        return missing(target);
      case "elsewhere":
        return ctx.toast(answer.channel ? `A note in ${answer.channel}` : "A note in a channel you can't open");
      case "ambiguous":
        return ambiguous(answer.candidates, answer.othersClosed === true);
      case "note":
        if (answer.channelId === channel.boundId) await ctx.openNoteByPath(answer.path);
        else await ctx.openInOtherChannel({ path: answer.path, channelId: answer.channelId });
        return;
    }
  }

  return async (target) => {
    if (running) return;
    running = true;
    try {
      await follow(target);
    } catch (error) {
      console.warn("wiki-link navigation failed", error);
    } finally {
      running = false;
    }
  };
}
