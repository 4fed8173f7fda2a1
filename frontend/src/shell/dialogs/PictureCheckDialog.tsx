import { useEffect, useState } from "react";
import { ApiError, type ServerClient } from "../../server/serverClient";
import { downloadPicture, movePictureBesideNote, pictureCheck, pictureCheckDone } from "../../server/endpoints";
import { listedOnScreen } from "../../store/boundFolders";
import { dialogSlot, useDialogRequest, type DialogRequest } from "./dialogSlot";
import { ModalFrame } from "../start/ModalFrame";
import { useApp, useAppStore } from "../common/storeContext";
import "../../styles/start.css";
import "../../styles/guidance.css";

/** A picture at the channel's top level that the check found, as the server lists it. */
export interface PictureCheckItem {
  id: string;
  name: string;
  /** The folder it is in now, or null at the top of the channel. */
  folder: string | null;
  notes: { title?: string | null; path: string }[];
  /** The folder it moves to, beside its note. */
  target: string;
  /** Whether it can move: a picture of its name in the target, a bare-name link that could mean another, or notes in several folders. */
  status: "movable" | "taken" | "ambiguous" | "spread";
  folders?: string[];
}

/** The server's answer: the pictures, how many more only notes the user cannot open show, and whether a check was completed. */
export interface PictureCheckAnswer {
  done: boolean;
  hidden: number;
  items: PictureCheckItem[];
}

const INTRO =
  "Before this version, pasted pictures were saved in “attachments” at the top of the channel, where everyone who can see the top of the channel can see them. These are shown only in notes in folders fewer people can see. Moving one puts it in an “attachments” folder beside its note, so it has that folder's access.";
const NOTHING = "Nothing to move. No picture at the top of the channel is shown only in folders fewer people can see.";

/** The server's own words for a refusal, else `fallback`. */
const serverWords = (error: unknown, fallback: string) =>
  error instanceof ApiError && error.message !== "" ? error.message : fallback;

const noteTitle = (n: { title?: string | null; path: string }) =>
  n.title || (n.path.split("/").pop() ?? n.path).replace(/\.md$/i, "");

/** Why a picture cannot move, or null when it can. */
function notMoved(item: PictureCheckItem): string | null {
  if (item.status === "taken") return `Not moved: a picture of this name is already in ${item.target}.`;
  if (item.status === "ambiguous")
    return "Not moved: a note shows a picture of this name by its name alone, and more than one picture could be the one it means.";
  if (item.status === "spread")
    return `Not moved: notes in more than one folder show it (${(item.folders ?? []).join(", ")}), and a picture can only be in one folder.`;
  return null;
}

const hiddenLine = (n: number) =>
  n === 1
    ? "1 more is shown in a note you cannot open. Someone who can open it can move it."
    : `${n} more are shown in notes you cannot open. Someone who can open them can move them.`;

/** The picture's thumbnail, downloaded unless it is an SVG. */
function Thumbnail({ client, item }: { client: ServerClient; item: PictureCheckItem }) {
  const [url, setUrl] = useState<string | null>(null);
  const svg = /\.svg$/i.test(item.name);
  useEffect(() => {
    if (svg) return;
    let live = true;
    let made: string | null = null;
    void downloadPicture(client, item.id)
      .then((bytes) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([bytes as BlobPart]));
        setUrl(made);
      })
      .catch(() => undefined);
    return () => {
      live = false;
      if (made !== null) URL.revokeObjectURL(made);
    };
  }, [client, item.id, svg]);
  return url === null ? (
    <span className="picture-thumb" aria-hidden="true" />
  ) : (
    <img className="picture-thumb" src={url} alt="" />
  );
}

/** The channel asked about once in this page's life, so the automatic check runs once per channel. */
const askedThisPage = new Set<string>();

/**
 * Forgets which channels were asked about (for tests).
 * @internal
 */
export function forgetPictureChecksAsked(): void {
  askedThisPage.clear();
}

/**
 * The pictures at the top of a channel that only notes in folders fewer people can see show: asked
 * of the server once per synced channel on screen (a never-completed empty check is marked done
 * at once), and whenever the channel settings ask. Either way the check is shown through the dialog
 * slot, while it holds the check's request. Each picture moves beside its note; closing marks the
 * check done on the server.
 */
export function PictureCheckDialog() {
  const store = useAppStore();
  const slotRequest = useDialogRequest();
  const request = slotRequest?.kind === "picture-check" ? slotRequest : null;
  const onScreen = useApp((s) =>
    s.authStatus === "signed-in" && s.syncEnabled ? (listedOnScreen(s)?.id ?? null) : null,
  );
  const [shown, setShown] = useState<{
    request: DialogRequest;
    vaultId: string;
    client: ServerClient;
    check: PictureCheckAnswer | string;
  } | null>(null);

  useEffect(() => {
    if (onScreen === null || askedThisPage.has(onScreen)) return;
    const client = store.parts.accounts.activeAccount()?.client;
    if (client === undefined) return;
    askedThisPage.add(onScreen);
    void (async () => {
      try {
        const check = (await pictureCheck(client, onScreen)) as unknown as PictureCheckAnswer;
        if (check.done) return;
        if (check.items.length === 0 && check.hidden === 0) await pictureCheckDone(client, onScreen);
        else if (dialogSlot.current() === null) {
          // Another dialog open now keeps the slot; the check, not done, is asked again next time.
          const request: DialogRequest = { kind: "picture-check", vaultId: onScreen };
          setShown({ request, vaultId: onScreen, client, check });
          dialogSlot.open(request);
        }
      } catch (error) {
        console.warn("[pictures] could not check the pictures at the top of the channel", error);
      }
    })();
  }, [onScreen, store]);

  useEffect(() => {
    if (request === null || shown?.request === request) return;
    const client = store.parts.accounts.activeAccount()?.client;
    if (client === undefined) return;
    let live = true;
    const show = (check: PictureCheckAnswer | string) => {
      if (!live) return;
      setShown({ request, vaultId: request.vaultId, client, check });
    };
    void pictureCheck(client, request.vaultId).then(
      (check) => show(check as unknown as PictureCheckAnswer),
      (error) => show(serverWords(error, "Couldn't check the pictures")),
    );
    return () => {
      live = false;
    };
    // Only a new request asks the server; the one shown already has its answer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request, store]);

  // Signing out takes the check away; it is not marked done.
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  useEffect(() => {
    if (signedIn) return;
    setShown(null);
    const held = dialogSlot.current();
    if (held?.kind === "picture-check") dialogSlot.close(held);
  }, [signedIn]);

  if (shown === null || shown.request !== request) return null;
  const close = () => {
    setShown(null);
    dialogSlot.close(shown.request);
    // Only a check that was shown is done: one that failed to load is asked again next time.
    if (typeof shown.check !== "string") void pictureCheckDone(shown.client, shown.vaultId).catch(() => undefined);
  };
  return <PictureCheckView key={shown.vaultId} client={shown.client} check={shown.check} onClose={close} />;
}

function PictureCheckView(props: { client: ServerClient; check: PictureCheckAnswer | string; onClose(): void }) {
  const [moved, setMoved] = useState<Record<string, true>>({});
  const [failed, setFailed] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const check = typeof props.check === "string" ? null : props.check;
  const movable = (check?.items ?? []).filter((i) => i.status === "movable" && moved[i.id] === undefined);

  const moveOne = async (item: PictureCheckItem) => {
    try {
      await movePictureBesideNote(props.client, item.id);
      setMoved((m) => ({ ...m, [item.id]: true }));
      setFailed(({ [item.id]: _, ...rest }) => rest);
    } catch (error) {
      setFailed((f) => ({ ...f, [item.id]: serverWords(error, "Couldn't move it") }));
    }
  };
  const run = (items: PictureCheckItem[]) => async () => {
    setBusy(true);
    try {
      for (const item of items) await moveOne(item);
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalFrame
      titleId="picture-check-title"
      className="vault-folder-prompt picture-check"
      backdropClassName="vault-folder-backdrop picture-check-backdrop"
      onClose={props.onClose}
      busy={busy}
    >
      <h2 id="picture-check-title">Pictures at the top of the channel</h2>
      {typeof props.check === "string" ? (
        <p role="alert" className="error-line">
          {props.check}
        </p>
      ) : null}
      {check !== null ? <p>{check.items.length === 0 ? NOTHING : INTRO}</p> : null}
      {check !== null && check.items.length > 0 ? (
        <ul className="picture-check-rows">
          {check.items.map((item) => {
            const reason = notMoved(item);
            return (
              <li key={item.id}>
                <Thumbnail client={props.client} item={item} />
                <span className="name">{item.name}</span>
                <span className="muted">
                  {item.folder === null ? "at the top of the channel" : `in ${item.folder}`}
                </span>
                <span>Shown in {item.notes.map(noteTitle).join(", ")}.</span>
                {reason !== null ? (
                  <span className="muted">{reason}</span>
                ) : moved[item.id] ? (
                  <span>Moved to {item.target}.</span>
                ) : (
                  <span className="actions">
                    Moves to {item.target}.{" "}
                    <button type="button" disabled={busy} onClick={() => void run([item])()}>
                      Move
                    </button>
                  </span>
                )}
                {failed[item.id] !== undefined ? (
                  <span role="alert" className="error-line">
                    {failed[item.id]}
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      ) : null}
      {check !== null && check.hidden > 0 ? <p className="muted">{hiddenLine(check.hidden)}</p> : null}
      <div className="actions">
        <button type="button" disabled={busy} onClick={props.onClose}>
          Close
        </button>
        <button
          type="button"
          className="primary"
          disabled={busy || movable.length === 0}
          onClick={() => void run(movable)()}
        >
          Move all
        </button>
      </div>
    </ModalFrame>
  );
}
