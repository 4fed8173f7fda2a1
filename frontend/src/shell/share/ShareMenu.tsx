import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { keepTabIn } from "../keys/focusTrap";
import { copyText } from "../common/copyText";
import { notify } from "../../bridge/notices";
import { pictureChangesOf, type PictureChanges, type PublicLink, type PublicPicture } from "../../store/publicLinks";
import { ApiError } from "../../server/serverClient";
import { channelIdOnScreen } from "../../store/serverScope";
import { useApp, useAppStore } from "../common/storeContext";
import { useShellMenu } from "../menus/ShellMenu";
import { noteLinkFor } from "../../rules/appLinks";
import { pictures, withheldNote } from "./shareMenu";
import "./share.css";

const COPIED_MS = 1600;

/** The server's message of a failed call, else `fallback`. */
const serverMessage = (error: unknown, fallback: string) =>
  error instanceof ApiError && error.message.trim() !== "" ? error.message : fallback;

/** The header's share button and menu for the open synced note; nothing without an active workspace. */
export function ShareMenu() {
  const docId = useApp((s) => (s.openNote === null ? null : (s.docIdByPath.get(s.openNote.path) ?? null)));
  const workspaceId = useApp(
    (s) => s.vaults.find((v) => v.id === channelIdOnScreen(s))?.orgId ?? s.session?.activeOrganizationId ?? null,
  );
  if (docId === null || workspaceId === null) return null;
  return <ShareMenuFor key={docId} docId={docId} workspaceId={workspaceId} />;
}

function ShareMenuFor({ docId, workspaceId }: { docId: string; workspaceId: string }) {
  const store = useAppStore();
  const server = useApp((s) => s.serverUrl);
  const [open, setOpen] = useState(false);
  const [link, setLink] = useState<PublicLink | null>(null);
  const [tick, setTick] = useState(false);
  const [privateCopied, setPrivateCopied] = useState(false);
  const [shownAddress, setShownAddress] = useState<string | null>(null);
  const [review, setReview] = useState<{ changes: PictureChanges; changed: boolean } | null>(null);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const [opener, setOpener] = useState<HTMLButtonElement | null>(null);
  const [menu, setMenu] = useState<HTMLDivElement | null>(null);
  const actions = store.getState();
  // The shell's menu behaviour: the first item takes the focus, arrows move it, and Escape, Tab or
  // a press outside the button and the menu close it with the focus back on the button.
  const inside = useMemo(() => [box], [box]);
  const close = useCallback(() => setOpen(false), []);
  const { onKeyDown, style } = useShellMenu({ open, menu, opener, close, inside });

  useEffect(() => {
    if (!open) return;
    let current = true;
    actions.loadPublicLink(docId).then(
      (answer) => current && setLink(answer),
      (error) => console.warn("[share] public link read failed", error),
    );
    return () => {
      current = false;
    };
  }, [open, docId, actions]);

  const flash = (set: (on: boolean) => void) => {
    set(true);
    setTimeout(() => set(false), COPIED_MS);
  };

  const copyPrivate = async () => {
    if (await copyText(noteLinkFor({ orgId: workspaceId, docId }, server))) {
      flash(setTick);
      flash(setPrivateCopied);
      notify("Link copied. Anyone on your team with access can open it", "success");
    } else notify("Couldn't copy the link", "error");
  };

  const publish = async () => {
    try {
      const made = await actions.createPublicLink(docId);
      setLink(made);
      if (made?.url == null) return void notify("Couldn't create the public link", "error");
      if (await copyText(made.url)) {
        flash(setTick);
        setShownAddress(null);
        notify("Public link copied. Anyone with this link can view this note", "success");
      } else setShownAddress(made.url);
    } catch (error) {
      notify(serverMessage(error, "Couldn't create the public link"), "error");
    }
  };

  const startUpdate = async () => {
    setOpen(false);
    try {
      setReview({ changes: await actions.publicLinkChanges(docId), changed: false });
    } catch (error) {
      notify(serverMessage(error, "Couldn't load the pictures for the public link"), "error");
    }
  };

  const confirmUpdate = async (changes: PictureChanges) => {
    try {
      await actions.updatePublicLink(docId, changes);
      setReview(null);
      setLink(await actions.loadPublicLink(docId).catch(() => link));
      notify("Public link updated.", "success");
    } catch (error) {
      const fresh = error instanceof ApiError && error.status === 409 ? (error.body as { changes?: unknown }) : null;
      if (fresh?.changes !== undefined) setReview({ changes: pictureChangesOf(fresh.changes), changed: true });
      else notify(serverMessage(error, "Couldn't update the public link"), "error");
    }
  };

  const disable = async () => {
    try {
      await actions.disablePublicLink(docId);
      setLink(null);
      notify("Public link disabled. The old link no longer works", "success");
    } catch (error) {
      notify(serverMessage(error, "Couldn't disable the public link"), "error");
    }
  };

  const note = withheldNote(link);
  return (
    <div className="share-menu-wrap" ref={setBox}>
      <button
        ref={setOpener}
        type="button"
        className={tick ? "share-button copied" : "share-button"}
        title="Copy a link to this note"
        aria-label="Copy a link to this note"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {tick ? "✓" : "Share"}
      </button>
      {open ? (
        <div ref={setMenu} className="shell-menu share-menu" role="menu" style={style} onKeyDown={onKeyDown}>
          <MenuItem
            label="Copy private link"
            hint={privateCopied ? "Copied" : "Team members with access"}
            run={copyPrivate}
          />
          {note === null ? null : <p className="share-note">{note}</p>}
          <MenuItem
            label={note === null ? "Copy public link" : "Publish again (new address)"}
            hint={note === null ? "Anyone with the link can view" : "The old address stops working for good"}
            run={publish}
          />
          {shownAddress === null ? null : (
            <MenuItem label={shownAddress} hint="" run={() => void copyText(shownAddress)} />
          )}
          {link !== null && link.picturesToAdd > 0 ? (
            <MenuItem
              label="Update public link"
              hint={pictures(link.picturesToAdd, "added to the note since it was published")}
              run={startUpdate}
            />
          ) : null}
          {link !== null ? (
            <MenuItem label="Disable public link" hint="The link stops working" run={disable} danger />
          ) : null}
        </div>
      ) : null}
      {review === null ? null : (
        <UpdateReview
          changes={review.changes}
          changed={review.changed}
          onCancel={() => setReview(null)}
          onConfirm={() => void confirmUpdate(review.changes)}
        />
      )}
    </div>
  );
}

function MenuItem(props: { label: string; hint: string; run: () => unknown; danger?: boolean }) {
  return (
    <button
      type="button"
      role="menuitem"
      className={props.danger ? "share-item danger" : "share-item"}
      onClick={() => void props.run()}
    >
      <span className="share-item-label">{props.label}</span>
      {props.hint === "" ? null : <span className="share-item-hint">{props.hint}</span>}
    </button>
  );
}

function PictureRows({ list }: { list: PublicPicture[] }) {
  return (
    <ul className="share-pictures">
      {list.map((p) => (
        <li key={p.id}>
          {p.thumbnailUrl ? <img src={p.thumbnailUrl} alt="" width={32} height={32} /> : null}
          <span>{p.name ?? p.id}</span>
        </li>
      ))}
    </ul>
  );
}

function UpdateReview(props: { changes: PictureChanges; changed: boolean; onCancel(): void; onConfirm(): void }) {
  const { add, drop, dropUnseen } = props.changes;
  const nothing = add.length === 0 && drop.length === 0 && dropUnseen === 0;
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  // Focus starts on Cancel, stays inside while the review is up, and goes back on close.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    cancel.current?.focus();
    return () => before?.focus?.({ preventScroll: true });
  }, []);
  return (
    <div className="modal-backdrop">
      <div
        ref={box}
        className="modal share-review"
        role="dialog"
        aria-modal="true"
        aria-label="Update public link"
        onKeyDown={(e) => keepTabIn(e, box.current)}
      >
        <h2>Update public link</h2>
        {props.changed ? (
          <p className="share-review-changed">
            The pictures in this note changed while you were looking. Check the list again.
          </p>
        ) : null}
        {nothing ? <p>Nothing to change: the public page already shows the pictures in this note.</p> : null}
        {add.length > 0 ? (
          <>
            <p>Added to the public page:</p>
            <PictureRows list={add} />
          </>
        ) : null}
        {drop.length > 0 ? (
          <>
            <p>Taken off the public page:</p>
            <PictureRows list={drop} />
          </>
        ) : null}
        {dropUnseen > 0 ? <p>{pictures(dropUnseen, "you cannot see will also be taken off.")}</p> : null}
        <div className="share-review-buttons">
          <button ref={cancel} type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" disabled={nothing} onClick={props.onConfirm}>
            Update public link
          </button>
        </div>
      </div>
    </div>
  );
}
