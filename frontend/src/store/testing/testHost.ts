// A fake host for the store's tests: FakeHost with the tree, note and channel commands the store
// calls, answered from its notes map the way the real host answers them.
import { FakeHost, titleColumns } from "../../native/testing/fakeHost";

export interface ChannelHostOptions {
  notes?: Record<string, string>;
  epoch?: number;
  /** What `peek_vault_stamp` and `channel_kept_here` answer for every folder. */
  stamp?: Record<string, unknown> | null;
  keptHere?: boolean;
}

/** What `list_children` answers for `folder` from the host's notes now. */
export function listedChildren(host: FakeHost, folder: string) {
  const prefix = folder === "" ? "" : `${folder}/`;
  const seen = new Map<string, { id: string; name: string; path: string; isDir: boolean }>();
  for (const path of [...host.notes.keys()].sort()) {
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length);
    const name = rest.split("/")[0];
    const full = prefix + name;
    const isDir = rest.includes("/");
    if (!seen.has(full)) seen.set(full, { id: full, name, path: full, isDir });
  }
  return [...seen.values()].map((n) => ({ ...n, children: n.isDir ? [] : null, childrenLoaded: !n.isDir }));
}

export function channelHost(options: ChannelHostOptions = {}): FakeHost {
  const host = new FakeHost({ notes: options.notes ?? {}, epoch: options.epoch ?? 1 });
  host.answer("list_children", (a) => listedChildren(host, String(a.path)));
  host.answer("get_note_meta", (a) => {
    const path = String(a.path);
    if (!host.notes.has(path)) return null;
    return { id: `id:${path}`, path, title: host.titles.get(path) ?? path.replace(/^.*\//, "").replace(/\.md$/, "") };
  });
  host.answer("list_note_titles", () =>
    titleColumns(
      [...host.notes.keys()].sort().map((path) => ({ id: `id:${path}`, path, title: host.titles.get(path) ?? null })),
    ),
  );
  host.answer("create_note", (a) => {
    const path = a.parent === "" ? String(a.name) : `${String(a.parent)}/${String(a.name)}`;
    // The host's refusal of a name taken, word for word: the page goes on to the next name on it.
    if (host.notes.has(path)) throw "a note with that name already exists";
    host.notes.set(path, "");
    return path;
  });
  host.answer("rename_path", (a) => {
    const text = host.notes.get(String(a.from));
    if (text === undefined) throw `No note at ${String(a.from)}`;
    host.notes.delete(String(a.from));
    host.notes.set(String(a.to), text);
    return String(a.to);
  });
  host.answer("note_held", () => ({ held: false, reason: null }));
  host.answer("peek_vault_stamp", () => options.stamp ?? null);
  host.answer("channel_kept_here", () => options.keptHere ?? false);
  host.answer("clear_last_vault", () => null);
  host.answer("get_last_vault", () => null);
  host.answer("set_tray_status", () => null);
  host.answer("get_server_url", () => null);
  return host;
}

/** The open-channel answer for a folder. */
export const vaultAt = (path: string, epoch = 1) => ({ path, name: path.replace(/^.*\//, ""), epoch, key: path });
