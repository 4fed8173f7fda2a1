/**
 * An in-memory host for the page's unit tests: one channel whose notes live in a map, answering the
 * commands the page's modules call with the answers and refusals the real host gives. It plugs in
 * as the page's transport (`install`), records every call, and sends events when a test asks.
 *
 * What it keeps: the notes (path → text), titles, tags, backlinks, embeds, per-note UI state and
 * the channel's types. Saves follow the host's hash guard: a save that names the hash of a text other
 * than the one on file answers "changed" and writes nothing. A guard naming another epoch or vault
 * is refused with the host's "vault-mismatch: …" text.
 */
import type { CommandBody, EventHandler, Transport } from "../transport";
import { useTransport } from "../transport";

export interface FakeCall {
  name: string;
  body: CommandBody;
}

export interface FakeHostOptions {
  vault?: string;
  epoch?: number;
  notes?: Record<string, string>;
}

type Handler = (args: Record<string, unknown>, body: CommandBody) => unknown;

/** SHA-256 of the UTF-8 text as 64 lower-case hex characters, the host's note hash. */
export async function noteHash(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export class FakeHost {
  readonly vault: string;
  epoch: number;
  readonly notes = new Map<string, string>();
  readonly titles = new Map<string, string>();
  readonly tags = new Map<string, number>();
  /** Note id → the paths of the notes that link to it. */
  readonly backlinks = new Map<string, string[]>();
  /** Embed target → the path it resolves to. */
  readonly embeds = new Map<string, string>();
  readonly uiState = new Map<string, unknown>();
  types: unknown = null;
  readonly calls: FakeCall[] = [];
  /** The lines the page sent to the host's log. */
  readonly logLines: { level: string; message: string }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<EventHandler>>();

  constructor(options: FakeHostOptions = {}) {
    this.vault = options.vault ?? "/fake/channel";
    this.epoch = options.epoch ?? 1;
    for (const [path, text] of Object.entries(options.notes ?? {})) this.notes.set(path, text);
    this.defineCommands();
  }

  /** The transport that reaches this host. */
  readonly transport: Transport = {
    door: "serve",
    invoke: async (name, body) => {
      this.calls.push({ name, body });
      const handler = this.handlers.get(name);
      if (handler === undefined) throw `Command ${name} not found`;
      const args = body !== undefined && !(body instanceof Uint8Array) ? body : {};
      this.checkGuard(args);
      return handler(args, body);
    },
    sendOnUnload: (name, body) => {
      void this.transport.invoke(name, body).catch(() => {});
      return true;
    },
    log: async (level, message) => {
      this.logLines.push({ level, message });
    },
    listen: async (event, handler) => {
      let set = this.listeners.get(event);
      if (set === undefined) this.listeners.set(event, (set = new Set()));
      const entry: EventHandler = (payload) => handler(payload);
      set.add(entry);
      return () => void set.delete(entry);
    },
  };

  /** Makes this host the page's transport until the returned function is called. */
  install(): () => void {
    useTransport(this.transport);
    return () => useTransport(undefined);
  }

  /** Answers a command with a test's own handler (or a new command), in place of the built-in one. */
  answer(name: string, handler: Handler): void {
    this.handlers.set(name, handler);
  }

  /** A note store that keeps nothing: writes of notes' histories succeed, and every note has none. */
  answerEmptyStore(): void {
    for (const name of [
      "append_yjs_update",
      "save_yjs_snapshot",
      "save_yjs_disk_replica",
      "save_yjs_disk_replica_pending",
    ])
      this.answer(name, () => null);
    // No snapshot, no updates.
    this.answer("load_yjs_state", () => new Uint8Array(9));
  }

  /** Makes a command refuse with the given error value. */
  refuse(name: string, error: unknown): void {
    this.handlers.set(name, () => {
      throw error;
    });
  }

  /** Sends an event to the page's listeners. */
  emit(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload ?? null);
  }

  /** `files-changed` for this channel, one change per path. */
  emitFilesChanged(paths: string[], kind = "modified"): void {
    this.emit("files-changed", { vault: this.vault, changes: paths.map((path) => ({ path, kind })) });
  }

  /** The names of the commands called so far, in order. */
  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  private checkGuard(args: Record<string, unknown>): void {
    const epoch = args.expectedEpoch;
    if ("vault" in args && args.vault !== this.vault) {
      throw `vault-mismatch: the channel ${String(args.vault)} is not open`;
    }
    if (typeof epoch === "number" && epoch !== this.epoch) {
      throw `vault-mismatch: caller pinned channel epoch ${epoch}, but epoch ${this.epoch} is open`;
    }
  }

  private note(path: unknown): string {
    const text = typeof path === "string" ? this.notes.get(path) : undefined;
    if (text === undefined) throw `No note at ${String(path)}`;
    return text;
  }

  private defineCommands(): void {
    const on = (name: string, handler: Handler) => this.handlers.set(name, handler);
    on("read_note", (a) => this.note(a.path));
    on("note_exists", (a) => this.notes.has(String(a.path)));
    on("note_hashes", async (a) =>
      Promise.all(
        (a.paths as string[]).map(async (path) => {
          const text = this.notes.get(String(path));
          return text === undefined ? null : await noteHash(text);
        }),
      ),
    );
    on("write_note", async (a) => {
      const path = String(a.path);
      const current = this.notes.get(path);
      if (typeof a.expectedHash === "string") {
        if (current === undefined || (await noteHash(current)) !== a.expectedHash.toLowerCase()) return "changed";
      }
      this.notes.set(path, String(a.content));
      return "written";
    });
    on("write_note_if_missing", (a) => {
      const path = String(a.path);
      if (this.notes.has(path)) return false;
      this.notes.set(path, String(a.content));
      return true;
    });
    on("list_tree", () => this.tree());
    on("list_note_titles", () =>
      titleColumns(
        [...this.notes.keys()].sort().map((path) => ({ id: "", path, title: this.titles.get(path) ?? null })),
      ),
    );
    on("list_tags", () => [...this.tags].map(([tag, count]) => ({ tag, count })));
    on("get_backlinks", (a) => (this.backlinks.get(String(a.noteId)) ?? []).map((path) => ({ path })));
    on("resolve_wikilink", (a) => {
      const name = String(a.name).toLowerCase();
      for (const path of this.notes.keys()) {
        const stem = path.replace(/^.*\//, "").replace(/\.[^.]*$/, "");
        if (stem.toLowerCase() === name || path.toLowerCase() === name)
          return { kind: "note", value: { id: "", path } };
      }
      return { kind: "broken" };
    });
    on("resolve_embed", (a) => this.embeds.get(String(a.target)) ?? null);
    on("resolve_embeds", (a) => {
      const answer: Record<string, string | null> = {};
      for (const target of (a.targets as string[]) ?? []) answer[target] = this.embeds.get(target) ?? null;
      return answer;
    });
    on("get_note_ui_state", (a) => this.uiState.get(String(a.docId)) ?? null);
    on("set_note_ui_state", (a) => {
      this.uiState.set(String(a.docId), a.uiState);
      return null;
    });
    on("get_vault_types", () => this.types);
    on("set_vault_types", (a) => {
      this.types = a.content ?? null;
      return null;
    });
    on("set_file_types", () => null);
    // Every store tells the host who is signed in; the note is taken and answers nothing.
    on("note_session", () => null);
  }

  /** The channel's folders and notes as a nested tree of {name, path, children?}. */
  private tree(): unknown {
    type Node = { name: string; path: string; children?: Node[] };
    const root: Node = { name: "", path: "", children: [] };
    for (const path of [...this.notes.keys()].sort()) {
      let at = root;
      const parts = path.split("/");
      parts.forEach((name, i) => {
        const full = parts.slice(0, i + 1).join("/");
        if (i === parts.length - 1) {
          at.children!.push({ name, path: full });
          return;
        }
        let folder = at.children!.find((c) => c.path === full && c.children);
        if (folder === undefined) at.children!.push((folder = { name, path: full, children: [] }));
        at = folder;
      });
    }
    return root.children;
  }
}

/**
 * The host's `list_note_titles` answer in columns (what the page asks for) for `notes` by title; a
 * null title is the file name without its extension.
 */
export function titleColumns(notes: { id: string; path: string; title: string | null }[]) {
  const folders: string[] = [];
  const answer = {
    folders,
    folder: [] as number[],
    names: [] as string[],
    ids: [] as string[],
    titles: [] as (string | 0)[],
  };
  for (const note of notes) {
    const slash = note.path.lastIndexOf("/");
    const folder = slash < 0 ? "" : note.path.slice(0, slash);
    const name = note.path.slice(slash + 1);
    if (!folders.includes(folder)) folders.push(folder);
    answer.folder.push(folders.indexOf(folder));
    answer.names.push(name);
    answer.ids.push(note.id);
    answer.titles.push(note.title ?? 0);
  }
  return answer;
}
