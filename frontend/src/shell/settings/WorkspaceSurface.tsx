/**
 * The workspace surface of the settings window and the person's own page in it. A server
 * workspace shows, for its owners and admins, Overview, People, Channel defaults and Leave or
 * delete; for its members About this workspace and Leave; a workspace kept on this computer shows
 * only its Overview. Every page starts afresh when the workspace changes.
 */
import { managesWorkspace } from "../../server/endpoints";
import type { SettingsPageContext } from "./pageContext";
import { SettingsFrame } from "./SettingsFrame";
import type { KeptWorkspace } from "./settingsPickers";
import { WorkspaceChannelDefaults } from "./WorkspaceChannelDefaults";
import { KeptHereOverview } from "./workspace/KeptHereOverview";
import { useWorkspace, type CurrentWorkspace } from "./workspace/useWorkspace";
import { WorkspaceAbout } from "./workspace/WorkspaceAbout";
import { WorkspaceLeave } from "./workspace/WorkspaceLeave";
import { WorkspaceOverview } from "./workspace/WorkspaceOverview";
import { WorkspacePeople } from "./workspace/WorkspacePeople";
import { ownNameFor, YouInWorkspace } from "./workspace/YouInWorkspace";
import "./workspace/workspace.css";

const manages = (ws: CurrentWorkspace) => managesWorkspace(ws.role);

function ServerWorkspacePage({
  ws,
  ctx,
  onClose,
}: {
  ws: CurrentWorkspace;
  ctx: SettingsPageContext;
  onClose(): void;
}) {
  switch (ctx.page) {
    case "you":
    case "profile": {
      const label = `You in ${ownNameFor(ws)}`;
      return (
        <SettingsFrame label={label} eyebrow={label} title={ws.me.name || ws.me.email} onClose={onClose}>
          <YouInWorkspace key={ws.org.id} ws={ws} />
        </SettingsFrame>
      );
    }
    case "overview":
      return <WorkspaceOverview key={ws.org.id} ws={ws} ctx={ctx} />;
    case "people":
      return <WorkspacePeople key={ws.org.id} ws={ws} />;
    case "channels":
      return <WorkspaceChannelDefaults />;
    case "about":
      return <WorkspaceAbout key={ws.org.id} ws={ws} />;
    case "leave":
      return <WorkspaceLeave key={ws.org.id} ws={ws} onClose={onClose} />;
    default:
      return null;
  }
}

export default function WorkspaceSurface(props: {
  ctx: SettingsPageContext;
  onClose(): void;
  /** The workspace kept on this computer that the open channel lies in, if any. */
  keptHere: KeptWorkspace | null;
}) {
  const { ctx, onClose, keptHere } = props;
  const ws = useWorkspace({ roster: keptHere === null });
  if (keptHere !== null)
    return (
      <SettingsFrame label="Workspace settings" eyebrow="Workspace settings" title={keptHere.name} onClose={onClose}>
        <KeptHereOverview key={keptHere.path} workspace={keptHere} ctx={ctx} />
      </SettingsFrame>
    );
  if (ws === null) return null;
  const label = manages(ws) ? "Workspace settings" : "About this workspace";
  if (ctx.page === "you" || ctx.page === "profile") return <ServerWorkspacePage ws={ws} ctx={ctx} onClose={onClose} />;
  return (
    <SettingsFrame label={label} eyebrow={label} title={ws.org.name} onClose={onClose}>
      <ServerWorkspacePage ws={ws} ctx={ctx} onClose={onClose} />
    </SettingsFrame>
  );
}
