// For the assembled-session tests: a channel folder on a real `tavlen --serve` per computer, each
// running a session made of the real parts against one stand-in. Several hosts share one test
// process: every call of the page's commands goes to the host whose work it is, told apart by the
// asynchronous context each host's session was started in.
import { AsyncLocalStorage } from "node:async_hooks";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach } from "vitest";
import { WebSocket } from "ws";
import { FetchEventSource } from "../../bridge/testing/fetchEventSource";
import { VaultScopes } from "../../bridge/vaultScopes";
import * as commands from "../../native/commands";
import { onAnyFilesChanged } from "../../native/events";
import { hostTransport, startHost, type ServedHost } from "../../native/testing/hostForTests";
import { useTransport, type Transport } from "../../native/transport";
import { ServerClient } from "../../server/serverClient";
import { BulkRunGate } from "../bulkRunGate";
import { standinChannel, type Channel } from "./channelSocketFixture";
import { until, untilRequestsRest } from "./standinFixture";
import type { LocalFileChange } from "../channelSyncSession";
import { InboundBudget } from "../inboundBudget";
import { OrgFileTypeLists } from "../orgFileTypes";
import { ResidentBudget } from "../residentBudget";
import { assembleChannelSession, type AssembledSession, type ChannelSessionInputs } from "../sessionAssembly";
import type { SyncSocket } from "../vaultSyncClient";

// A `ws` socket closed while it still connects reports it as an "error" event on the next tick,
// and the note provider takes its own listeners off before it closes the socket: without a
// listener of the socket's own, that event is an uncaught exception of the test process (a
// browser's socket has no such event).
class NoteSocket extends WebSocket {
  constructor(...args: ConstructorParameters<typeof WebSocket>) {
    super(...args);
    this.on("error", () => {});
  }
}

const current = new AsyncLocalStorage<Transport>();
let routed = false;

/** Points the page's transport at whichever host's context the call runs in. */
function routeCommands(): void {
  if (routed) return;
  routed = true;
  const pick = () => {
    const t = current.getStore();
    if (!t) throw new Error("a host command ran outside every computer's context");
    return t;
  };
  useTransport({
    door: "serve",
    invoke: (name, body) => pick().invoke(name, body),
    listen: (event, handler) => pick().listen(event, handler),
    log: (level, text) => pick().log(level, text),
    sendOnUnload: (name, body) => pick().sendOnUnload(name, body),
  });
}

type StartAuth = Parameters<AssembledSession["session"]["start"]>[0];
type Started = { ok: boolean; reason?: string };

/** One computer: its host, its channel folder and its assembled session. */
export interface Computer {
  name: string;
  served: ServedHost;
  folder: string;
  epoch: number;
  assembled: AssembledSession;
  /** The notices shown, each with its action's label in brackets. */
  notices: string[];
  lines: string[];
  /** Runs `work` as this computer (its host answers the commands). */
  as<T>(work: () => T): T;
  /** Stops the channel's session, opens the folder again and starts a new session, as a new run of the program would. */
  restart(): Promise<void>;
  stop(): Promise<void>;
}

/** Starts a computer's host with a channel folder of these files and its session for the channel. */
export async function startComputer(
  name: string,
  files: Record<string, string>,
  channel: { url: string; token: string; userId: string; orgId: string; vaultId: string },
  options: {
    beforeStart?(assembled: AssembledSession): void;
    /** Runs as each session is primed from its record, before its reconcile: where the page opens the last note. */
    onPrimed?(assembled: AssembledSession): void;
    host?: ChannelSessionInputs["host"];
    /** Runs before each of the page's commands (its name and arguments) is sent to this computer's host. */
    beforeCommand?(name: string, body?: Parameters<Transport["invoke"]>[1]): Promise<void> | void;
    /**
     * Starts each session made (its folder opened at `epoch`), as the page's screen sync manager
     * would; the session's own start by default.
     */
    start?(
      assembled: AssembledSession,
      auth: StartAuth,
      options: { onPrimed(): void },
      epoch: number,
    ): Promise<Started>;
  } = {},
): Promise<Computer> {
  routeCommands();
  const served = await startHost();
  const direct = hostTransport(served, FetchEventSource);
  const { beforeCommand } = options;
  const transport: Transport = beforeCommand
    ? Object.assign(Object.create(direct) as Transport, {
        invoke: async (name: string, body?: Parameters<Transport["invoke"]>[1]) => {
          await beforeCommand(name, body);
          return direct.invoke(name, body);
        },
      })
    : direct;
  const as = <T>(work: () => T): T => current.run(transport, work);
  const folder = join(served.home, "Documents", "Notes");
  mkdirSync(join(folder, ".context"), { recursive: true });
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  const notices: string[] = [];
  const lines: string[] = [];
  const client = new ServerClient({ baseUrl: channel.url, token: channel.token });
  // Each computer is a page of its own, with its own lists of file types.
  const fileTypeLists = new OrgFileTypeLists();
  let unlisten: (() => void) | null = null;

  /** Opens the channel folder and starts a new session of it, as the page does at each opening. */
  const open = async (): Promise<{ epoch: number; assembled: AssembledSession }> => {
    // The host opens a synced channel's folder only while the page says someone is signed in.
    const note = { server: channel.url, signedIn: true, held: [], folders: {} };
    await as(() => commands.noteSession(note as unknown as string, null as unknown as boolean, Date.now() * 1000));
    const epoch = await as(async () => ((await commands.openVault(folder)) as { epoch: number }).epoch);
    const assembled = as(() =>
      assembleChannelSession({
        vault: { orgId: channel.orgId, path: folder, epoch, vaultId: channel.vaultId, name: "Notes" },
        guard: epoch,
        account: { userId: channel.userId, client },
        budget: {
          resident: new ResidentBudget(200),
          inbound: new InboundBudget(1 << 25),
          bulk: new BulkRunGate(2),
          turnHoldMs: 300_000,
        },
        scopes: new VaultScopes(),
        fileTypeLists,
        notify: (text, _tone, options) => notices.push(options?.action ? `${text} [${options.action.label}]` : text),
        line: (text) => void lines.push(text),
        // A note's first sync fails after 3 s here, so that pushes to an unreachable server end soon.
        drainLimits: { syncTimeoutMs: 3_000 },
        sockets: { channel: (url) => new WebSocket(url) as unknown as SyncSocket, note: NoteSocket },
        host: options.host,
      }),
    );
    // The host's file changes reach the session as the page's store hands them over.
    unlisten?.();
    unlisten = await as(() =>
      onAnyFilesChanged((changes: LocalFileChange[]) => as(() => assembled.session.handleLocalFilesChanged(changes))),
    );
    options.beforeStart?.(assembled);
    const auth = { activeOrganizationId: channel.orgId, user: { id: channel.userId, name: "Ada" } };
    const starting = { onPrimed: () => options.onPrimed?.(assembled) };
    const answer: Started = await as(() =>
      options.start ? options.start(assembled, auth, starting, epoch) : assembled.session.start(auth, starting),
    );
    if (!answer.ok) throw new Error(`${name} did not start: ${answer.reason}`);
    return { epoch, assembled };
  };

  const first = await open();
  const computer: Computer = {
    name,
    served,
    folder,
    epoch: first.epoch,
    assembled: first.assembled,
    notices,
    lines,
    as,
    restart: async () => {
      await as(() => computer.assembled.session.stop());
      Object.assign(computer, await open());
    },
    stop: async () => {
      unlisten?.();
      await as(() => computer.assembled.session.stop()).catch(() => undefined);
      await served.stop();
    },
  };
  return computer;
}

/** For a test file: a stand-in channel and one computer on it per test, both stopped after each test. */
export function computerPerTest() {
  let ch: Channel | undefined;
  let a: Computer | undefined;
  afterEach(async () => {
    await a?.stop();
    await ch?.standin.stop();
    a = ch = undefined;
  });
  return {
    /** A stand-in holding one channel of these notes (relPath → text). */
    channel: async (notes: Record<string, string>) => (ch = await standinChannel(notes)),
    /** Computer A with a channel folder of these files, syncing the channel as its owner. */
    computer: async (c: Channel, files: Record<string, string>, options?: Parameters<typeof startComputer>[3]) => {
      const orgId = c.standin.state.vaults.get(c.vaultId)!.organizationId;
      return (a = await startComputer("A", files, { ...c, url: c.standin.url, orgId }, options));
    },
  };
}

/** Two computers on one channel of these notes (relPath → text): Ada works on A, Bob on B. */
export async function twoComputers(notes: Record<string, string>) {
  const ch = await standinChannel(notes);
  const state = ch.standin.state;
  const orgId = state.vaults.get(ch.vaultId)!.organizationId;
  const user = state.addUser({ email: "bob@example.test", name: "Bob" });
  state.addMember(orgId, user.id);
  accessOf(ch).set(user.id, "write");
  const channel = { url: ch.standin.url, orgId, vaultId: ch.vaultId };
  const [a, b] = await Promise.all([
    startComputer("A", {}, { ...channel, token: ch.token, userId: ch.userId }),
    startComputer("B", {}, { ...channel, token: ch.standin.signIn(user.email), userId: user.id }),
  ]);
  const stop = async () => {
    await Promise.all([a.stop(), b.stop()]);
    await ch.standin.stop();
  };
  return { ch, a, b, stop };
}

/** The stand-in channel's access levels by user id. */
export const accessOf = (ch: Channel) =>
  (ch.standin.state.vaults.get(ch.vaultId) as unknown as { access: Map<string, string> }).access;

/** A file's text in a computer's channel folder; null when it is not there. */
export const fileText = (c: Computer, path: string): string | null =>
  existsSync(join(c.folder, path)) ? readFileSync(join(c.folder, path), "utf8") : null;

/** Channel-relative paths of the notes in a computer's folder (its .context left out). */
export function notesOnDisk(folder: string): string[] {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && e.name.endsWith(".md"))
    .map((e) => join(e.parentPath, e.name).slice(folder.length + 1))
    .filter((path) => !path.startsWith(".context/"))
    .sort();
}

/**
 * Waits until computer `a` holds the channel's notes (relPath → text) on disk, in its registry
 * under the server's ids (docId → relPath) and in their histories, and then until the start's
 * passes have ended.
 */
export async function untilSettled(
  a: Computer,
  ch: Channel,
  notes: Record<string, string>,
  ids: Map<string, string>,
): Promise<void> {
  await until(
    () =>
      Object.entries(notes).every(([path, text]) => fileText(a, path) === text) &&
      [...ids].every(
        ([docId, path]) =>
          a.assembled.registry.pathForDocId(docId) === path && a.assembled.store.stateVector(docId) !== null,
      ) &&
      a.assembled.store.pendingColdDocs().length === 0,
    "the channel on disk, in the registry and in the notes' histories",
    60_000,
  );
  await untilRequestsRest(ch.standin);
}

/** Channel-relative path → text of every file under a computer's channel trash (its stamp folder left out). */
export function trashed(c: Computer): Map<string, string> {
  const found = new Map<string, string>();
  const walk = (dir: string, rel: string) => {
    if (!existsSync(dir)) return;
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      const path = rel ? `${rel}/${name}` : name;
      if (statSync(full).isDirectory()) walk(full, path);
      else found.set(path.slice(path.indexOf("/") + 1), readFileSync(full, "utf8"));
    }
  };
  walk(join(c.folder, ".context/trash"), "");
  return found;
}

/** The stand-in channel's notes as [relPath, docId], sorted. */
export const listedByPath = (ch: Channel): [string, string][] =>
  ch.standin.state
    .notesOf(ch.vaultId)
    .map((n): [string, string] => [n.relPath, n.docId])
    .sort();

/** The stand-in channel's folder paths, sorted. */
export const serverFolders = (ch: Channel): string[] =>
  ch.standin.state
    .foldersOf(ch.vaultId)
    .map((f: { path: string }) => f.path)
    .sort();

/**
 * Waits (at most 30 s) until the channel lists `expected` ([relPath, docId], sorted), then until
 * computer `a`'s delete drains and what they ask for have ended, and answers the listing then: a
 * note taken for deleted and sent again comes back under a new id meanwhile.
 */
export async function listedOnceSettled(
  a: Computer,
  ch: Channel,
  expected: readonly unknown[],
): Promise<[string, string][]> {
  const same = () => JSON.stringify(listedByPath(ch)) === JSON.stringify(expected);
  await until(same, "the channel listing the notes expected", 30_000).catch(() => undefined);
  await a.as(() => a.assembled.session.whenDeletesSettled());
  await new Promise((resolve) => setTimeout(resolve, 3_000));
  await a.as(() => a.assembled.session.whenDeletesSettled());
  await untilRequestsRest(ch.standin);
  return listedByPath(ch);
}
