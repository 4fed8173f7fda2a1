/**
 * "Your workspaces" on the Workspaces and channels page, for every account signed in here: a card
 * per account and workspace with the folder for its new channels, each channel that has a folder
 * here (its sync state, when it last synced and its folder, with Open or the state's own action,
 * and More, which also renames the folder, moves it into another folder here or removes the
 * channel from this computer) and the channels not on this computer, each with Download. Acting
 * on another account's channel switches to that account first. The rows follow the store live;
 * the ages are refreshed every 30 s.
 */
import { useNow } from "../../common/useNow";
import { useRef, useState, type RefObject } from "react";
import { useShallow } from "zustand/react/shallow";
import { boundFolders } from "../../../store/boundFolders";
import { syncRows } from "../../../store/channelSyncDots";
import { serverMap } from "../../../store/folderRecords";
import { stateLabel, stateTone } from "../../../sync/channelSyncState";
import { syncedAt } from "../../../sync/storageKeys";
import { pickFolder } from "../../../native/commands";
import { revealPath } from "../../../native/shellHelpers";
import { PRODUCT_NAME } from "../../common/product";
import { ShellMenu } from "../../menus/ShellMenu";
import { WorkspaceFace } from "../../looks/Faces";
import { RemoveChannelConfirm } from "../../dialogs/ConsequenceConfirm";
import { removalSyncState } from "../../dialogs/consequenceWords";
import { useApp, useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import type { SettingsPageContext } from "../pageContext";
import { ErrorLine } from "../widgets";
import { FolderRename } from "./FolderRename";
import { WorkspaceFolderLine } from "./WorkspaceFolderLine";
import { useAccountListings } from "./useAccountListings";
import { syncAge, workspaceCards, type HereRow, type RowAccount, type WorkspaceCard } from "./workspaceCards";

function useCards(): WorkspaceCard[] {
  const s = useApp(
    useShallow((s) => ({
      serverUrl: s.serverUrl,
      activeKey: s.activeAccountKey,
      channelReports: s.channelReports,
      fleetStates: s.fleetStates,
      authStatus: s.authStatus,
      syncEnabled: s.syncEnabled,
      syncStarting: s.syncStarting,
      syncStatus: s.syncStatus,
      syncProgress: s.syncProgress,
      vault: s.vault,
    })),
  );
  const accounts = useAccountListings();
  const folders = boundFolders(s.serverUrl);
  const recorded = serverMap("context.folderAccount", s.serverUrl);
  const held = new Map(accounts.map((a) => [a.userId, { key: a.key, email: a.email }]));
  const owners = Object.fromEntries(
    Object.entries(folders).flatMap(([id, folder]) => {
      const owner = held.get(recorded[id]);
      return owner === undefined ? [] : [[folder, owner]];
    }),
  );
  // A channel is named as the first account that lists it names it.
  const channels = Object.fromEntries(
    [...accounts]
      .reverse()
      .flatMap((a) => a.channels)
      .map((c) => [c.id, c]),
  );
  const active = accounts.find((a) => a.key === s.activeKey);
  const rows = syncRows(s, {
    folders,
    channels,
    owners,
    activeUser: active === undefined ? null : { key: active.key, email: active.email },
    lastSyncedAt: Object.fromEntries(Object.keys(folders).map((id) => [id, syncedAt(s.serverUrl, id)])),
  });
  return workspaceCards({ accounts, rows });
}

/**
 * Puts `account` on screen when it is another one than the active account (signed out, its
 * sign-in is asked for); answers true when it is the active, signed-in account afterwards.
 */
function useSwitchTo(): (account: RowAccount | null) => Promise<boolean> {
  const store = useAppStore();
  return async (account) => {
    const state = () => store.getState();
    if (account !== null && account.key !== state().activeAccountKey)
      await state().switchAccount(account.key, { land: false });
    return (account === null || state().activeAccountKey === account.key) && state().authStatus === "signed-in";
  };
}

interface RowProps {
  row: HereRow;
  activeKey: string | null;
  orgId: string;
  workspace: string;
  now: number;
  busy: boolean;
  run(work: () => Promise<void>): void;
  ctx: SettingsPageContext;
}

/** The folder that holds `path`. */
const parentOf = (path: string) => path.replace(/[\\/]+[^\\/]+[\\/]*$/, "") || "/";

/**
 * "More" for a row: the channel's settings and Sync page (opening the channel first), its folder,
 * moving or renaming the folder, and removing the channel from this computer.
 */
function RowMenu(
  props: RowProps & {
    open(): Promise<void>;
    rename(): void;
    remove(): void;
    button: RefObject<HTMLButtonElement | null>;
  },
) {
  const [anchor, setAnchor] = useState<{ x: number; y: number } | null>(null);
  const { button } = props;
  const store = useAppStore();
  const { row } = props;
  const move = () =>
    props.run(async () => {
      const into = await pickFolder(parentOf(row.folder));
      if (into === null) return;
      const answer = await store.getState().moveVaultFolder(row.vaultId, into);
      if (answer.folder === "kept") throw new Error(`The folder stays where it is. ${answer.reason}`);
      if (answer.folder === "moved")
        props.ctx.say(`The folder on this computer is now ${answer.path}.${answer.note ? ` ${answer.note}` : ""}`);
    });
  const page = (name: string) => () =>
    props.run(async () => {
      if (!row.onScreen) await props.open();
      props.ctx.open("channel", name);
    });
  return (
    <>
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        aria-label={`More for ${row.name}`}
        // While an action of the section runs it stays focusable, so that focus stays on it after
        // one of its entries starts that action.
        aria-disabled={props.busy || undefined}
        onClick={() => {
          if (props.busy) return;
          const box = button.current!.getBoundingClientRect();
          setAnchor({ x: box.left, y: box.bottom + 4 });
        }}
      >
        More
      </button>
      {anchor !== null ? (
        <ShellMenu
          label={`${row.name} channel menu`}
          anchor={anchor}
          opener={button.current}
          close={() => setAnchor(null)}
          entries={[
            { label: "Channel settings", run: page("general") },
            { label: "See files that stay here", run: page("health") },
            { label: "Show the folder", run: () => props.run(() => revealPath(row.folder)) },
            // Only the account on screen moves and renames its folders here.
            ...(props.row.account !== null && props.row.account.key === props.activeKey
              ? [
                  {
                    label: "Change folder…",
                    title:
                      "Move this channel's folder into another folder on this computer. The channel, and other computers, stay as they are.",
                    run: move,
                  },
                  {
                    label: "Rename folder…",
                    title:
                      "Rename this channel's folder on this computer. The channel's name, and other computers, stay as they are.",
                    run: props.rename,
                  },
                ]
              : []),
            {
              label: "Remove from this computer…",
              title:
                "Remove this channel from this computer. The folder and its files stay, disconnected, and the channel stays for everyone else.",
              danger: true,
              run: props.remove,
            },
          ]}
        />
      ) : null}
    </>
  );
}

function Row(props: RowProps) {
  const store = useAppStore();
  const switchTo = useSwitchTo();
  const { row } = props;
  const words = stateLabel(row.state);
  const tone = stateTone(row.state);
  const open = async () => {
    if (await switchTo(row.account))
      await store.getState().setActiveOrganization(props.orgId, { vaultId: row.vaultId });
  };
  // The health action shows the Sync page of the channel on screen; another channel offers Open,
  // and its Sync page is under More.
  const action = words.action?.kind === "health" && !row.onScreen ? null : (words.action ?? null);
  // A channel whose setting up stopped short asks to be opened, on screen too: opening it again
  // runs the setting up again.
  const unfinished = row.state.kind === "not-syncing" && !row.state.retrying && row.state.noAccess !== true;
  const runAction = async () => {
    const state = store.getState();
    if (action?.kind === "health") {
      store.getState().requestSettings("health");
    } else if (action?.kind === "sign-in") {
      // Switching to a signed-out account asks for its sign-in; the account on screen is asked here.
      if (row.account !== null && row.account.key !== state.activeAccountKey)
        await state.switchAccount(row.account.key, { land: false });
      else state.setAuthPrompt("sign-in");
    } else if (action?.kind === "switch" && row.account !== null) {
      await state.switchAccount(row.account.key, { orgId: props.orgId });
    }
  };
  const [renaming, setRenaming] = useState(false);
  const more = useRef<HTMLButtonElement>(null);
  const [removing, setRemoving] = useState(false);
  const pending = useApp((s) => s.syncPending);
  return (
    <li className="sync-row">
      <span className="sync-row-name">{row.name}</span>
      {row.onScreen ? <span className="settings-hint"> Open now</span> : null}
      <span className="sync-row-state">
        {" "}
        <span className={`state-dot tone-${tone}`} aria-hidden="true" /> {words.label}
        {row.state.kind !== "synced" ? ` · Last synced: ${syncAge(row.lastSyncedAt, props.now)}` : ""} · {row.folder}
      </span>
      {words.detail && (tone === "problem" || row.state.kind === "waiting") && row.state.kind !== "second-folder" ? (
        <p className="settings-hint">{words.detail}</p>
      ) : null}
      {row.state.kind === "second-folder" ? (
        <p className="settings-hint">This folder is a second copy. The channel syncs from {row.state.syncingFolder}.</p>
      ) : null}
      {action !== null ? (
        <button type="button" disabled={props.busy} onClick={() => props.run(runAction)}>
          {action.text}
        </button>
      ) : (!row.onScreen || unfinished) && props.orgId !== "" ? (
        <button type="button" aria-label={`Open ${row.name}`} disabled={props.busy} onClick={() => props.run(open)}>
          Open
        </button>
      ) : null}{" "}
      <RowMenu {...props} button={more} open={open} rename={() => setRenaming(true)} remove={() => setRemoving(true)} />
      {removing ? (
        <RemoveChannelConfirm
          channel={row.name}
          workspace={props.workspace}
          syncState={removalSyncState(row.state, row.onScreen && pending)}
          remove={() => store.getState().removeVaultLocally(row.vaultId)}
          onClose={() => setRemoving(false)}
        />
      ) : null}
      {renaming ? (
        <FolderRename
          vaultId={row.vaultId}
          folder={row.folder}
          close={(announce) => {
            setRenaming(false);
            // The editor goes; focus goes back to the menu it was opened from.
            more.current?.focus();
            // Through `run`, so the cards are read again with the folder's new path.
            if (announce !== undefined) props.run(async () => props.ctx.say(announce));
          }}
        />
      ) : null}
    </li>
  );
}

export function YourWorkspaces({ ctx }: { ctx: SettingsPageContext }) {
  const store = useAppStore();
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const activeKey = useApp((s) => s.activeAccountKey);
  const switchTo = useSwitchTo();
  const cards = useCards();
  const now = useNow();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    work()
      .catch((e: unknown) => setError(messageOf(e)))
      .finally(() => setBusy(false));
  };
  return (
    <section className="settings-section" aria-labelledby="your-workspaces-heading">
      <h3 id="your-workspaces-heading">Your workspaces</h3>
      <p className="settings-hint">
        Keeping your channels up to date. While {PRODUCT_NAME} is open, it keeps every channel on this computer up to
        date, even the ones you aren&apos;t looking at. When {PRODUCT_NAME} is closed, your changes wait and go to your
        team next time you open it.
      </p>
      <p className="settings-hint">
        Each workspace has one folder on this computer, and each channel is a folder inside it. If you use more than one
        email address in {PRODUCT_NAME}, each workspace&apos;s notes stay with the address you joined it with.
      </p>
      {signedIn && cards.length === 0 ? <p>No channels on this computer yet. Choose channels to download.</p> : null}
      {cards.map((card, i) => (
        <article key={card.key} className="workspace-card" aria-labelledby={`workspace-card-${i}`}>
          <div className="workspace-card-head">
            <WorkspaceFace org={card.face} size={32} />
            <h4 id={`workspace-card-${i}`}>{card.name}</h4>
            {card.badge !== null ? (
              <span className="account-badge" aria-label={`Account ${card.badge}`}>
                {card.badge}
              </span>
            ) : null}
          </div>
          <p className="settings-hint">{card.line}</p>
          {card.orgId !== "" ? (
            <>
              <WorkspaceFolderLine orgId={card.orgId} disabled={busy} />
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  run(async () => {
                    if (!(await switchTo(card.account))) return;
                    if (card.orgId !== store.getState().session?.activeOrganizationId)
                      await store.getState().setActiveOrganization(card.orgId);
                    ctx.open("workspace", "overview");
                  })
                }
              >
                Workspace settings
              </button>
            </>
          ) : null}
          {card.here.length === 0 && card.notHere.length === 0 ? (
            <p className="settings-hint">Nothing in {card.workspace} is shared with you yet.</p>
          ) : null}
          <ul className="sync-rows" aria-label={`Channels of ${card.name}`}>
            {card.here.map((row) => (
              <Row
                key={row.vaultId}
                row={row}
                activeKey={activeKey}
                orgId={card.orgId}
                workspace={card.workspace}
                now={now}
                busy={busy}
                run={run}
                ctx={ctx}
              />
            ))}
            {card.notHere.map((row) => (
              <li key={row.vaultId} className="sync-row">
                <span className="sync-row-name">{row.name}</span>{" "}
                <span className="settings-hint">Not on this computer. Download it to read it here.</span>{" "}
                <button
                  type="button"
                  title="Download this channel to this computer. You choose where it goes."
                  disabled={busy}
                  onClick={() =>
                    run(async () => {
                      if (!(await switchTo(card.account)))
                        throw new Error(
                          `${card.account?.email ?? "This channel's account"} is not signed in on this computer. Sign in with it, then download the channel.`,
                        );
                      await store.getState().downloadVault(row.vaultId);
                    })
                  }
                >
                  Download
                </button>
              </li>
            ))}
          </ul>
        </article>
      ))}
      <ErrorLine text={error} />
    </section>
  );
}
