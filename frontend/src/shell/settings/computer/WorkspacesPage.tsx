/**
 * The Workspaces and channels page of the computer settings: the folder for new workspaces, the
 * account's workspaces and their channels here (followed by opening at login where the platform has
 * no Startup page), and the workspaces kept on this computer.
 */
import { useState } from "react";
import { AlertLine } from "../../AlertLine";
import { LocalWorkspaces } from "../../start/LocalWorkspaces";
import { hasStartupPage } from "../settingsModel";
import { LoginSettings } from "./LoginSettings";
import { NewWorkspacesFolder } from "./NewWorkspacesFolder";
import { YourWorkspaces } from "./YourWorkspaces";
import type { SettingsPageContext } from "../pageContext";

export default function WorkspacesPage({ ctx, platform }: { ctx: SettingsPageContext; platform: string }) {
  const [problem, setProblem] = useState<string | null>(null);
  return (
    <div className="settings-sections">
      <NewWorkspacesFolder />
      <YourWorkspaces ctx={ctx} />
      {hasStartupPage(platform) ? null : <LoginSettings platform={platform} />}
      <section className="settings-section">
        <LocalWorkspaces reload={0} onError={setProblem} />
        <AlertLine text={problem} />
      </section>
    </div>
  );
}
