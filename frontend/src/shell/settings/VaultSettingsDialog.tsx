import { useChannelFacts } from "./useChannelFacts";
import { useApp } from "../common/storeContext";
import { ChannelGeneral } from "./ChannelGeneral";
import { ChannelHistory } from "./ChannelHistory";
import ChannelSyncPage from "./ChannelSyncPage";
import { ChannelImportExport } from "./ChannelImportExport";
import ChannelAccessPage from "./ChannelAccessPage";
import type { SettingsPageContext } from "./pageContext";
import { pageLabel, type SettingsContext } from "./settingsModel";
import { CloudSyncWarning } from "./CloudSyncWarning";
import { SettingsFrame } from "./SettingsFrame";
import { useRejoinState } from "./useRejoinState";
import { RejoinButtons } from "./RejoinButtons";

/** The pages that show the sync gate while the channel is kept on this computer. */
const GATED = new Set(["access", "versioning", "ai"]);

/** Stands in for a page that needs the server while the channel is kept here. */
function SyncGate(props: { page: string; ctx: SettingsPageContext; settings: SettingsContext }) {
  const offer = useRejoinState()?.offer;
  const label = pageLabel("channel", props.page, props.settings);
  const toGeneral = () => props.ctx.setPage("general");
  if (offer?.kind === "rejoin") {
    return (
      <section className="settings-section sync-gate" aria-labelledby="sync-gate-heading">
        <h3 id="sync-gate-heading">This needs sync</h3>
        <p>
          {offer.vaultName} is kept on this computer, so nobody else can open it, and it has no history or AI access to
          set. Turn sync on again to rejoin {offer.orgName}&apos;s copy. You still have access.
        </p>
        <CloudSyncWarning />
        <RejoinButtons recorded={offer.recorded} toGeneral={toGeneral} />
      </section>
    );
  }
  return (
    <section className="settings-section sync-gate" aria-labelledby="sync-gate-heading">
      <h3 id="sync-gate-heading">This needs sync</h3>
      <p>{label} works once this channel syncs. Turn on sync to share it with your team and keep its history.</p>
      <button type="button" onClick={toGeneral}>
        Turn on sync
      </button>
    </section>
  );
}

/**
 * The channel surface of the settings window: the open channel's General, History and Import and
 * export pages, with the sync gate in place of the server's pages while the channel is kept here.
 */
export function VaultSettingsDialog(props: {
  ctx: SettingsPageContext;
  settings: SettingsContext;
  onSignIn(): void;
  onClose(): void;
}) {
  const open = useApp((s) => s.vault !== null || s.session !== null);
  const synced = useChannelFacts().synced;
  if (!open) return null;
  const { page } = props.ctx;
  const shown =
    !synced && GATED.has(page) ? (
      <SyncGate page={page} ctx={props.ctx} settings={props.settings} />
    ) : page === "access" ? (
      <ChannelAccessPage />
    ) : page === "versioning" ? (
      <ChannelHistory />
    ) : page === "import-export" ? (
      <ChannelImportExport />
    ) : page === "health" ? (
      <ChannelSyncPage ctx={props.ctx} onSignIn={props.onSignIn} onClose={props.onClose} />
    ) : (
      <ChannelGeneral onSignIn={props.onSignIn} onClose={props.onClose} />
    );
  return (
    <SettingsFrame
      label="Channel settings"
      eyebrow={props.ctx.crumb}
      title={pageLabel("channel", page, props.settings)}
      onClose={props.onClose}
    >
      {shown}
    </SettingsFrame>
  );
}
