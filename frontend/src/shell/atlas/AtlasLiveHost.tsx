/**
 * The atlas view's entry: for the signed-in account it runs the link checker while the atlas is
 * open and draws the view, whose note opening, downloads and access requests go through the store
 * and the account's client. Without a signed-in user it says so.
 */
import { useEffect, useMemo, useReducer, useRef } from "react";
import { AtlasView, type AtlasSource } from "../../atlas/AtlasView";
import { atlasContextOf, heldChannelIds } from "../../atlas/atlasContext";
import { startLinkChecker, type AtlasScope, type LinkChecker } from "../../atlas/linkChecker";
import * as commands from "../../native/commands";
import { onAnyFilesChanged } from "../../native/events";
import { onEstateChange } from "../../native/listingQueue";
import { noteLinkFor } from "../../rules/appLinks";
import { onAccessChanged } from "../../server/changeStream";
import { atlasContext, confirmLinks, requestAccess } from "../../server/endpoints";
import { boundFolders, folderOwners } from "../../store/boundFolders";
import type { AppStoreApi } from "../../store/appStore";
import { useApp, useAppStore } from "../common/storeContext";

const NOT_ON_SCREEN = "The atlas's account is no longer on screen";
const MADE_UP = "atlas.madeUp";

/** The client of the account `userId`, which must be the one on screen. */
function clientOf(store: AppStoreApi, userId: string) {
  const account = store.parts.accounts.activeAccount();
  if (account === undefined || account.userId !== userId || store.getState().session?.user.id !== userId)
    throw new Error(NOT_ON_SCREEN);
  return account.client;
}

/** An event subscription that resolves later, as one that unsubscribes at once. */
function subscribeNow(subscribe: () => Promise<() => void>): () => void {
  let off: (() => void) | null = null;
  let gone = false;
  void subscribe().then((unsubscribe) => (gone ? unsubscribe() : (off = unsubscribe)));
  return () => {
    gone = true;
    off?.();
  };
}

const madeUpOn = () => {
  try {
    return localStorage.getItem(MADE_UP) === "on";
  } catch {
    return false;
  }
};

/** The made-up preview asks the native atlas for 400 notes and no account. */
const madeUpSource: AtlasSource = {
  view: (focus, filter) => commands.atlasView(focus, 400, filter, ""),
  snapshot: (filter) => commands.atlasSnapshot(400, filter, ""),
};

export function AtlasLiveHost({ onClose }: { onClose(): void }) {
  const store = useAppStore();
  const userId = useApp((s) => (s.authStatus === "signed-in" ? (s.session?.user.id ?? null) : null));
  const [version, bump] = useReducer((n: number) => n + 1, 0);
  const checker = useRef<LinkChecker | null>(null);
  const madeUp = madeUpOn();
  // The on-screen account's own workspaces, which the atlas labels as the owner's.
  const organizations = useApp((s) => s.organizations);
  const owned = useMemo(
    () => new Set(organizations.filter((o) => o.role === "owner").map((o) => o.id)),
    [organizations],
  );

  useEffect(() => {
    if (userId === null || madeUp) return;
    const running = startLinkChecker({
      account: userId,
      readContext: async () => {
        const server = await atlasContext(clientOf(store, userId));
        const state = store.getState();
        const held = heldChannelIds(boundFolders(state.serverUrl), folderOwners(state.serverUrl), userId);
        const names = new Map(state.organizations.map((o) => [o.id, o.name]));
        return atlasContextOf(server, names, state.vaults, held);
      },
      confirm: async (pairs) => confirmLinks(clientOf(store, userId), pairs),
      core: {
        atlasOpen: commands.atlasOpen,
        atlasClose: commands.atlasClose,
        atlasForget: commands.atlasForget,
        atlasSetContext: commands.atlasSetContext,
        atlasUnconfirmed: commands.atlasUnconfirmed,
        atlasConfirm: commands.atlasConfirm,
        atlasNotesChanged: commands.atlasNotesChanged,
      },
      onFilesChanged: (listener) => subscribeNow(() => onAnyFilesChanged(listener)),
      onEstateChanged: onEstateChange,
      onAccessChanged: (listener) =>
        onAccessChanged((key) => {
          if (store.parts.accounts.accounts().some((a) => a.key === key && a.userId === userId)) listener();
        }),
      changed: bump,
    });
    checker.current = running;
    return () => {
      running.stop();
      checker.current = null;
    };
  }, [store, userId, madeUp]);

  if (madeUp) {
    return (
      <AtlasView
        onClose={onClose}
        account=""
        version={0}
        source={madeUpSource}
        onOpenNote={() => {}}
        onDownload={() => {}}
        onScope={() => {}}
        onRequestAccess={async () => {}}
      />
    );
  }
  if (userId === null) return <SignInFirst onClose={onClose} />;
  return (
    <AtlasView
      key={userId}
      onClose={onClose}
      account={userId}
      version={version}
      owned={owned}
      onOpenNote={(workspaceId, docId) => {
        onClose();
        void store
          .getState()
          .openNoteLink(noteLinkFor({ orgId: workspaceId, docId }))
          .catch((error) => console.warn("[atlas] the note did not open", error));
      }}
      onDownload={(channelId) =>
        void store
          .getState()
          .downloadVault(channelId)
          .catch((error) => console.warn("[atlas] the channel did not download", error))
      }
      onScope={(filter: AtlasScope) => checker.current?.scope(filter)}
      onRequestAccess={async (channelId, _name, note) => {
        await requestAccess(clientOf(store, userId), channelId, note ?? undefined);
      }}
    />
  );
}

/** The atlas without a signed-in user: it says so; Close and Escape close it, and focus goes back. */
function SignInFirst({ onClose }: { onClose(): void }) {
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    close.current?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <div className="atlas-backdrop">
      <div
        className="atlas-view atlas-signed-out"
        role="dialog"
        aria-modal="true"
        aria-label="Knowledge atlas"
        onKeyDown={(e) => {
          if (e.key === "Escape" || e.key === "Tab") e.preventDefault();
          if (e.key === "Escape") onClose();
        }}
      >
        <p>Sign in to see your atlas.</p>
        <button ref={close} type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
