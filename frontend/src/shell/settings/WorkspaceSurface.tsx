import { askToLeave } from "../LeaveWorkspaceSlot";
import { useApp } from "../storeContext";
import type { SettingsPageContext } from "./pageContext";
import { WorkspaceChannelDefaults } from "./WorkspaceChannelDefaults";

/**
 * The workspace surface of the settings window (and the person's own page in it): the channel
 * defaults, and leaving through the shell's leave confirmation. Its other pages have nothing to set
 * yet.
 */
export default function WorkspaceSurface({ ctx, onClose }: { ctx: SettingsPageContext; onClose(): void }) {
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  if (ctx.page === "channels") return <WorkspaceChannelDefaults />;
  if (ctx.page === "leave" && orgId !== null)
    return (
      <section className="settings-section">
        <button
          type="button"
          onClick={() => {
            // The leave confirmation belongs to the shell, under the window.
            onClose();
            askToLeave(orgId);
          }}
        >
          Leave this workspace…
        </button>
      </section>
    );
  return <p className="settings-hint">Nothing to set here yet.</p>;
}
