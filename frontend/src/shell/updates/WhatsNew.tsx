/**
 * The notes in the main column after an update: "What’s New" with the new version's release notes,
 * once, after the restart into it; and the older note about the renaming of vaults and
 * organisations, for people who come from a version before 0.3. The first waits while the second shows.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { PRODUCT_NAME } from "../common/product";
import { JUST_UPDATED_KEY } from "./updates";
import {
  LAST_RAN_KEY,
  OLD_NAMES_SEEN_KEY,
  oldNamesNoteDue,
  releaseNoteLines,
  takeJustUpdated,
  type JustUpdated,
} from "./releaseNotes";
import { TREE_FIRST_MS, treePainted } from "../tree/treePainted";
import { startRead } from "../boot/startReads";
import "../../styles/updates.css";

/** A modal note that Escape, its button or a click on its backdrop closes through `onClose`. */
function NoteDialog(props: {
  className: string;
  label: { id?: string; text?: string };
  onClose(): void;
  children: ReactNode;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    if (dialog.current && !dialog.current.open) dialog.current.showModal();
  }, []);
  const close = () => {
    dialog.current?.close();
    props.onClose();
  };
  return (
    <dialog
      ref={dialog}
      className={`${props.className} confirm-dialog tone-accent`}
      aria-labelledby={props.label.id}
      aria-label={props.label.text}
      onCancel={(e) => {
        e.preventDefault();
        close();
      }}
      onClick={(e) => e.target === e.currentTarget && close()}
    >
      {props.children}
    </dialog>
  );
}

function Celebration() {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const c = canvas.current;
    const g = c?.getContext?.("2d");
    if (!c || !g) return;
    c.width = c.clientWidth || 480;
    c.height = c.clientHeight || 320;
    const colours = ["#f2b134", "#4cb6ac", "#e8638b", "#6c8cff"];
    for (let i = 0; i < 60; i++) {
      g.fillStyle = colours[i % colours.length];
      g.fillRect(Math.random() * c.width, Math.random() * c.height, 6, 10);
    }
  }, []);
  return <canvas ref={canvas} className="whats-new-celebration" aria-hidden="true" />;
}

function ReleaseNotes({ update, onClose }: { update: JustUpdated; onClose: () => void }) {
  const lines = releaseNoteLines(update.notes ?? "", update.version);
  useEffect(() => {
    console.info(`[updater] the release notes of v${update.version} show`);
  }, [update.version]);
  const close = () => {
    localStorage.removeItem(JUST_UPDATED_KEY);
    console.info(`[updater] the release notes of v${update.version} were closed`);
    onClose();
  };
  return (
    <NoteDialog className="whats-new" label={{ id: "whats-new-title" }} onClose={close}>
      <Celebration />
      <p className="whats-new-version">v{update.version}</p>
      <h2 id="whats-new-title">What’s New</h2>
      <p>{PRODUCT_NAME} updated itself to the latest version. Here’s what changed.</p>
      {lines.length > 0 ? (
        <ul className="whats-new-lines">
          {lines.map((line, i) => (
            <li key={i} style={{ animationDelay: `${120 + 70 * i}ms` }}>
              <span aria-hidden="true">✓ </span>
              {line}
            </li>
          ))}
        </ul>
      ) : null}
      <button type="button" onClick={close}>
        Nice, let’s go
      </button>
    </NoteDialog>
  );
}

const OLD_NAMES_ITEMS: [string, string][] = [
  ["Vaults are now channels, and organisations are now workspaces.", "Nothing has moved; only the names changed."],
  [
    "Settings are where their changes land:",
    "this computer, your accounts, the workspace, or a channel. Each page says which.",
  ],
  ["Notes are A to Z, and properties fold away.", "Both are in App settings, Appearance."],
];

function OldNamesNote({ version, onClose }: { version: string; onClose: () => void }) {
  useEffect(() => {
    console.info("[updater] the note about the new names shows");
  }, []);
  const close = () => {
    localStorage.setItem(OLD_NAMES_SEEN_KEY, "1");
    localStorage.setItem(LAST_RAN_KEY, version);
    onClose();
  };
  return (
    <NoteDialog className="whats-new-names" label={{ text: "What's new" }} onClose={close}>
      <p>
        {PRODUCT_NAME} {version}
      </p>
      <h2>What’s new</h2>
      <ul>
        {OLD_NAMES_ITEMS.map(([lead, rest]) => (
          <li key={lead}>
            <strong>{lead}</strong> {rest}
          </li>
        ))}
      </ul>
      <button type="button" onClick={close}>
        Got it
      </button>
    </NoteDialog>
  );
}

interface StartNotes {
  running: string;
  oldNames: boolean;
  update: JustUpdated | null;
}

let decided: Promise<StartNotes | null> | null = null;

/**
 * Decides both notes once, at start-up, whether or not a channel is open yet: the renaming note's
 * decision records the running version as the last one that ran.
 */
export function decideStartNotes(): Promise<StartNotes | null> {
  decided ??= (async () => {
    const recents = startRead("getRecentVaults").catch(() => []);
    const running = await startRead("appVersion").catch(() => null);
    if (typeof running !== "string") return null;
    const recent = await recents;
    const update = takeJustUpdated(localStorage, running);
    if (update)
      console.info(`[updater] v${running} runs after an update; its release notes show once a channel is open`);
    return {
      running,
      oldNames: oldNamesNoteDue(localStorage, running, Array.isArray(recent) ? recent.length : 0),
      update,
    };
  })();
  return decided;
}

/** Both notes, once a channel is open; the release notes wait while the renaming note shows. */
export function WhatsNew() {
  const [notes, setNotes] = useState<StartNotes | null>(null);
  useEffect(() => {
    let live = true;
    // After the channel's tree has shown: the modal note lays the page out again, which would hold
    // up the rows' first frame.
    void Promise.all([decideStartNotes(), treePainted(TREE_FIRST_MS)]).then(([n]) => live && setNotes(n));
    return () => {
      live = false;
    };
  }, []);
  if (notes === null) return null;
  // A closed note stays closed for the page's life: the decision is what a later mount (another
  // channel opened after the start screen) reads.
  const close = (change: Partial<StartNotes>) => {
    const next = { ...notes, ...change };
    decided = Promise.resolve(next);
    setNotes(next);
  };
  if (notes.oldNames) return <OldNamesNote version={notes.running} onClose={() => close({ oldNames: false })} />;
  if (notes.update) return <ReleaseNotes update={notes.update} onClose={() => close({ update: null })} />;
  return null;
}
