import { useChannelFacts } from "./useChannelFacts";
import { lazy, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useApp, useAppStore } from "../common/storeContext";
import { platformOf } from "../common/platform";
import { listKeyStep } from "../../sync/channelPlaces";
import type { SettingsPageContext } from "./pageContext";
import {
  appliesLine,
  flatPages,
  isSubGroup,
  sectionList,
  pageCrumb,
  pageTitle,
  parseAccountPage,
  resolveRequest,
  settingsGroups,
  type PageEntry,
  type SettingsContext,
  type SettingsRequest,
  type Surface,
  type WorkspaceRole,
} from "./settingsModel";
import { InsideSettingsWindow } from "./SettingsFrame";
import { focusableIn, trapTab } from "../keys/focusTrap";
import { SettingsPicker } from "./SettingsPicker";
import {
  channelChoices,
  keptWorkspaceOf,
  workspaceChoices,
  type KeptWorkspace,
  type PickerChoice,
} from "./settingsPickers";
import { useKeptWorkspaces } from "./useKeptWorkspaces";
import { boundFolders } from "../../store/boundFolders";
import { openChannelId } from "./channelSettings";
import "./settings.css";

// Each surface's pages come as a chunk of their own, the first time they show.
const VaultSettingsDialog = lazy(() =>
  import("./VaultSettingsDialog").then((m) => ({ default: m.VaultSettingsDialog })),
);
const ChannelAiAccess = lazy(() => import("./ChannelAiAccess"));
const ComputerSurface = lazy(() => import("./ComputerSurface"));
const AccountsSurface = lazy(() => import("./AccountsSurface"));
const WorkspaceSurface = lazy(() => import("./WorkspaceSurface"));

// Escape belongs to these first: other dialogs and menus, and fields that cancel their own edit with it.
const OTHER_MODAL =
  ".modal-backdrop:not(.settings-backdrop), [role='menu'], .settings-picker-list, [data-keeps-escape]:focus-within";

/** An email with line-break chances after its local part and between its domain's labels. */
function EmailText({ email }: { email: string }) {
  const at = email.indexOf("@");
  if (at < 0) return <span>{email}</span>;
  const labels = email.slice(at + 1).split(".");
  return (
    <span className="account-email">
      {email.slice(0, at + 1)}
      <wbr />
      {labels.map((label, i) => (
        <span key={i}>
          {i > 0 ? (
            <>
              <wbr />.
            </>
          ) : null}
          {label}
        </span>
      ))}
    </span>
  );
}

/** The settings context of the store: the current workspace, the open channel and the sign-in. */
function useSettingsContext(currentKept: KeptWorkspace | null): SettingsContext {
  const vault = useApp((s) => s.vault);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const facts = useChannelFacts();
  const org = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId) ?? null);
  const accounts = useApp((s) => s.accounts);
  const activeKey = useApp((s) => s.activeAccountKey);
  return useMemo(() => {
    const own = (org?.personal as { name?: unknown } | null | undefined)?.name;
    const server =
      org !== null && signedIn
        ? {
            name: typeof own === "string" && own !== "" ? own : org.name,
            role: ((org.role as WorkspaceRole | undefined) ?? "member") as WorkspaceRole,
          }
        : null;
    return {
      workspace: currentKept !== null ? { name: currentKept.name, role: "owner", local: true } : server,
      channel: vault === null ? null : { name: facts.name, synced: facts.synced },
      signedIn,
      platform: platformOf(navigator.userAgent),
      accounts: accounts.map((a) => ({ key: a.key, email: a.email, status: a.status })),
      activeKey,
    };
  }, [vault, signedIn, facts.name, facts.synced, org, currentKept, accounts, activeKey]);
}

/** The choices of both pickers, from the store and the kept-here workspaces. */
function usePickerChoices(kept: KeptWorkspace[], currentKept: KeptWorkspace | null) {
  const accounts = useApp((s) => s.accounts);
  const activeKey = useApp((s) => s.activeAccountKey);
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const org = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId) ?? null);
  const listed = useApp((s) => s.vaults);
  const openPath = useApp((s) => s.vault?.path ?? null);
  const server = useApp((s) => s.serverUrl);
  const channelId = useApp((s) => openChannelId(s));
  return {
    workspace: workspaceChoices({ accounts, activeKey, currentOrgId: orgId, kept, currentKept }),
    channel: channelChoices({
      currentKept,
      openPath,
      workspace: org === null ? null : { id: org.id, name: org.name },
      listed,
      bound: boundFolders(server),
      openChannelId: channelId,
    }),
  };
}

/**
 * The settings window: an in-page modal with the navigation of every page shown, the page's heading,
 * crumb and "Applies to" line, and the page itself. Escape or the close button closes it, and focus
 * goes back where it was.
 */
export function SettingsWindow(props: { initial: SettingsRequest; onClose(): void; onSignIn(): void }) {
  const store = useAppStore();
  const kept = useKeptWorkspaces();
  const openPath = useApp((s) => s.vault?.path ?? null);
  const currentKept = keptWorkspaceOf(kept, openPath);
  const settings = useSettingsContext(currentKept);
  const choices = usePickerChoices(kept, currentKept);
  const groups = settingsGroups(settings);
  const pages = flatPages(groups);
  const [asked, setAt] = useState(() => resolveRequest(props.initial, settings));
  // A page the context no longer has (its channel closed, the role changed) gives way to where a
  // request for it lands now.
  const at =
    asked === null || pages.some((p) => p.surface === asked.surface && p.page === asked.page)
      ? asked
      : resolveRequest(asked, settings);
  const [mount, setMount] = useState(0);
  const [status, setStatus] = useState("");
  const headingFocus = useRef(false);
  const heading = useRef<HTMLHeadingElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const main = useRef<HTMLDivElement>(null);
  const nav = useRef<HTMLElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const { onClose } = props;

  useEffect(() => {
    setAt(resolveRequest(props.initial, settings));
    // A new request moves the window; the context's own changes do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.initial]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    closeButton.current?.focus();
    return () => {
      if (before !== null && before.isConnected) before.focus();
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (document.querySelector(OTHER_MODAL) !== null) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  useLayoutEffect(() => {
    main.current?.scrollTo?.({ top: 0 });
    nav.current?.querySelector<HTMLElement>("[aria-current='page']")?.scrollIntoView?.({ block: "nearest" });
    if (headingFocus.current) heading.current?.focus();
  }, [at?.surface, at?.page]);

  const go = (surface: Surface, page: string, focusHeading: boolean) => {
    headingFocus.current = focusHeading;
    if (surface !== at?.surface) setMount((m) => m + 1);
    setAt({ surface, page });
  };
  const pick = async (choice: PickerChoice) => {
    const state = store.getState();
    const t = choice.target;
    try {
      if (t.kind === "workspace") await state.openOrganisation(t.orgId, t.accountKey);
      else if (t.kind === "kept-workspace") {
        if (t.firstChannel !== null) await state.openLocalVault(t.firstChannel);
      } else if (t.kind === "channel") await state.setActiveOrganization(t.orgId, { vaultId: t.vaultId });
      else await state.openLocalVault(t.path);
    } catch (e) {
      setStatus(e instanceof Error ? e.message : String(e));
      return;
    }
    // The new channel's pages start afresh.
    setMount((m) => m + 1);
    const landing =
      t.kind === "channel" || t.kind === "kept-channel"
        ? { surface: "channel" as const, page: at?.surface === "channel" ? at.page : "general" }
        : (resolveRequest({ surface: "workspace", page: "overview" }, settings) ?? {
            surface: "computer" as const,
            page: "vaults",
          });
    go(landing.surface, landing.page, false);
  };
  const picker = (kind: "workspace" | "channel" | undefined) =>
    kind === undefined ? null : <SettingsPicker kind={kind} choices={choices[kind]} onPick={(c) => void pick(c)} />;

  const ctx: SettingsPageContext | null =
    at === null
      ? null
      : {
          page: at.page,
          setPage: (page) => go(at.surface, page, false),
          open: (surface, page) => go(surface, page, false),
          crumb: pageCrumb(
            at.surface,
            settings,
            settings.accounts?.find((a) => a.key === parseAccountPage(at.page)?.key)?.email,
          ),
          say: setStatus,
          takeHeadingFocus: () => {
            const once = headingFocus.current;
            headingFocus.current = false;
            return once;
          },
        };

  const onNavKey = (event: React.KeyboardEvent<HTMLElement>) => {
    const links = [...(nav.current?.querySelectorAll<HTMLElement>("a.settings-nav-link") ?? [])];
    const index = links.indexOf(document.activeElement as HTMLElement);
    const target = listKeyStep(event.key, index, links.length);
    if (target === undefined) return;
    event.preventDefault();
    links[target].focus();
  };

  const current = at === null ? "" : `${at.surface}/${at.page}`;
  const link = (item: PageEntry) => (
    <li key={item.value}>
      <a
        className="settings-nav-link"
        href={`#${item.value}`}
        aria-current={item.value === current ? "page" : undefined}
        onClick={(e) => {
          e.preventDefault();
          go(item.surface, item.page, true);
        }}
      >
        {item.label}
      </a>
    </li>
  );
  return (
    <div
      className="modal-backdrop settings-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) (e.currentTarget as HTMLElement).dataset.pressed = "1";
      }}
      onClick={(e) => {
        const pressed = (e.currentTarget as HTMLElement).dataset.pressed === "1";
        delete (e.currentTarget as HTMLElement).dataset.pressed;
        if (pressed && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        className="settings-window"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-heading"
        onKeyDown={(e) => {
          // Tab wraps round inside the window; a dialog or menu opened from it keeps its own Tab.
          if (e.key !== "Tab" || e.defaultPrevented || box.current === null) return;
          if (!box.current.contains(e.target as Node)) return;
          const items = focusableIn(box.current).filter((el) => el.tabIndex >= 0);
          const edge = e.shiftKey ? items[0] : items[items.length - 1];
          if (edge === undefined || document.activeElement !== edge) return;
          e.preventDefault();
          trapTab(items, edge, e.shiftKey)?.focus();
        }}
      >
        <header className="settings-header">
          <h1 id="settings-heading">Settings</h1>
          <button ref={closeButton} type="button" className="settings-close" onClick={onClose}>
            Close settings <kbd>Esc</kbd>
          </button>
        </header>
        <a
          className="skip-link"
          href="#settings-page-title"
          onClick={(e) => {
            e.preventDefault();
            heading.current?.focus();
          }}
        >
          Skip to page
        </a>
        <div className="settings-narrow">
          <label>
            Section{" "}
            <select
              value={current}
              onChange={(e) => {
                const entry = pages.find((p) => p.value === e.target.value);
                if (entry) go(entry.surface, entry.page, false);
              }}
            >
              {sectionList(groups).map((section) => (
                <optgroup key={section.label} label={section.label}>
                  {section.options.map((item) => (
                    <option key={item.value} value={item.value}>
                      {item.label}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </label>
        </div>
        <div className="settings-body">
          <nav ref={nav} className="settings-nav" aria-label="Settings pages" onKeyDown={onNavKey}>
            {groups.map((g) => (
              <div key={g.id} className="settings-group">
                <h2 className="settings-group-label" id={`settings-group-${g.id}`}>
                  {g.label}
                </h2>
                {picker(g.picker)}
                <ul aria-labelledby={`settings-group-${g.id}`}>
                  {g.items.map((item) =>
                    isSubGroup(item) ? (
                      <li key={item.accountKey} className="settings-subgroup">
                        <div className="settings-subgroup-label">
                          {item.badge !== null ? (
                            <span className="account-badge" aria-label={`Account ${item.badge}`}>
                              {item.badge}
                            </span>
                          ) : null}
                          <EmailText email={item.label} />
                          {item.note ? <span className="settings-hint">{item.note}</span> : null}
                        </div>
                        <ul>{item.pages.map(link)}</ul>
                      </li>
                    ) : (
                      link(item)
                    ),
                  )}
                </ul>
              </div>
            ))}
          </nav>
          <div ref={main} className="settings-main">
            <p className="settings-status" role="status" aria-live="polite">
              {status}
            </p>
            {at !== null && ctx !== null ? (
              <>
                <div className="settings-page-head">
                  <p className="settings-crumb">{ctx.crumb}</p>
                  <h2 id="settings-page-title" ref={heading} tabIndex={-1}>
                    {pageTitle(at.surface, at.page, settings)}
                  </h2>
                  <p className="settings-applies">{appliesLine(at.surface, at.page, settings)}</p>
                </div>
                <div className="settings-page" key={`${at.surface}-${mount}`}>
                  <InsideSettingsWindow.Provider value={true}>
                    <Suspense fallback={null}>
                      {at.surface === "channel" && settings.channel?.synced && at.page === "ai" ? (
                        <ChannelAiAccess />
                      ) : at.surface === "channel" ? (
                        <VaultSettingsDialog
                          ctx={ctx}
                          settings={settings}
                          onSignIn={props.onSignIn}
                          onClose={onClose}
                        />
                      ) : at.surface === "computer" ? (
                        <ComputerSurface ctx={ctx} onClose={onClose} />
                      ) : at.surface === "accounts" ? (
                        <AccountsSurface ctx={ctx} onClose={onClose} />
                      ) : (
                        <WorkspaceSurface ctx={ctx} onClose={onClose} keptHere={currentKept} />
                      )}
                    </Suspense>
                  </InsideSettingsWindow.Provider>
                </div>
              </>
            ) : null}
          </div>
        </div>
      </div>
    </div>
  );
}
