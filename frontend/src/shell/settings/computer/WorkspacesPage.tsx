/**
 * The Workspaces and channels page of the computer settings: the folder for new workspaces, the
 * account's workspaces and their channels here (followed by opening at login where the platform has
 * no Startup page), and the workspaces kept on this computer with the folders here in no channel.
 */
import { hasStartupPage } from "../settingsModel";
import { KeptOnThisComputer } from "./KeptOnThisComputer";
import { LoginSettings } from "./LoginSettings";
import { NewWorkspacesFolder } from "./NewWorkspacesFolder";
import { YourWorkspaces } from "./YourWorkspaces";
import type { SettingsPageContext } from "../pageContext";

export default function WorkspacesPage({ ctx, platform }: { ctx: SettingsPageContext; platform: string }) {
  return (
    <div className="settings-sections">
      <NewWorkspacesFolder />
      <YourWorkspaces ctx={ctx} />
      {hasStartupPage(platform) ? null : <LoginSettings platform={platform} />}
      <KeptOnThisComputer ctx={ctx} />
    </div>
  );
}
