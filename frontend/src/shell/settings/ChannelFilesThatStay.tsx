/**
 * The channel's Sync page, as far as it is built: the files of the channel on screen that stay on
 * this computer, from the host's walk of its folder and the files the server would not take, with
 * the report behind "See which files and why". The list is read again whenever the held files change.
 */
import { useEffect, useState } from "react";
import { unsyncedFiles } from "../../native/commands";
import { hasVaultFileTypes } from "../../native/fileTypes";
import type { FileGroup } from "../../store/bringInState";
import { onRefusedPictures, refusedPictures, type RefusedPicture } from "../../sync/pictureSyncRefused";
import { FilesThatStayLine } from "../start/FilesThatStay";
import { stayCount } from "../start/filesThatStayRules";
import { useApp } from "../common/storeContext";
import { useChannelFacts } from "./useChannelFacts";
import { ErrorLine } from "./widgets";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface Staying {
  path: string;
  groups: FileGroup[];
  refused: RefusedPicture[];
}

/** How long a synced channel's read waits for the workspace's file-type list, and how often it looks. */
const TYPES_WAIT_MS = 3000;
const TYPES_STEP_MS = 50;

/** Resolves once the file types of the channel `key` are loaded, or the wait is over. */
async function typesLoaded(key: string): Promise<void> {
  const until = Date.now() + TYPES_WAIT_MS;
  while (!hasVaultFileTypes(key) && Date.now() < until) await new Promise((r) => setTimeout(r, TYPES_STEP_MS));
}

/**
 * The files of the channel at `path` that stay here; null while they are read the first time. For
 * a synced channel (`typesKey` its vault key) the host's walk waits for the workspace's file types.
 */
function useStaying(path: string | null, typesKey: string | null): { staying: Staying | null; error: string | null } {
  const [staying, setStaying] = useState<Staying | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setStaying(null);
    setError(null);
    if (path === null) return;
    let live = true;
    let turn = 0;
    const read = () => {
      const mine = ++turn;
      (typesKey === null ? Promise.resolve() : typesLoaded(typesKey))
        .then(() => unsyncedFiles(path))
        .then((groups) => {
          if (!live || mine !== turn) return;
          setStaying({ path, groups: groups as unknown as FileGroup[], refused: refusedPictures(path) });
          setError(null);
        })
        .catch((e) => live && mine === turn && setError(messageOf(e)));
    };
    read();
    const stop = onRefusedPictures((changed) => {
      if (changed === path) read();
    });
    return () => {
      live = false;
      stop();
    };
  }, [path, typesKey]);
  return { staying: staying?.path === path ? staying : null, error };
}

export function ChannelFilesThatStay() {
  const path = useApp((s) => s.vault?.path ?? null);
  const key = useApp((s) => s.vault?.key ?? null);
  const facts = useChannelFacts();
  const { staying, error } = useStaying(path, facts.synced ? key : null);
  const folder =
    staying === null
      ? null
      : { name: facts.name, groups: staying.groups, skippedFolders: [], refused: staying.refused };
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby="files-stay-heading">
        <h3 id="files-stay-heading">Files that stay on this computer</h3>
        {folder === null ? (
          error === null ? (
            <p className="muted">…</p>
          ) : null
        ) : stayCount([folder]) === 0 ? (
          <p className="muted">Every file in {facts.name || "this channel"} syncs.</p>
        ) : (
          <FilesThatStayLine folders={[folder]} channels={[facts.name]} />
        )}
        <ErrorLine text={error === null ? null : `Couldn't list the files that stay here: ${error}`} />
      </section>
    </div>
  );
}
