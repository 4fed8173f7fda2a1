import { platformOf } from "../common/platform";
import type { SettingsPageContext } from "./pageContext";
import AppearancePage from "./computer/AppearancePage";
import HelpPage from "./computer/HelpPage";
import { LoginSettings } from "./computer/LoginSettings";
import NotificationsPage from "./computer/NotificationsPage";
import UpdatesPage from "./computer/UpdatesPage";
import WorkspacesPage from "./computer/WorkspacesPage";
import "./computer/computer.css";

/**
 * The computer surface of the settings window: what applies to this computer only, one page each
 * under settings/computer. Every choice saves as it is made.
 */
export default function ComputerSurface({ ctx, onClose }: { ctx: SettingsPageContext; onClose(): void }) {
  const platform = platformOf(navigator.userAgent);
  switch (ctx.page) {
    case "startup":
      return (
        <div className="settings-sections">
          <LoginSettings platform={platform} />
        </div>
      );
    case "appearance":
      return <AppearancePage ctx={ctx} />;
    case "notifications":
      return <NotificationsPage />;
    case "updates":
      return <UpdatesPage />;
    case "help":
      return <HelpPage onClose={onClose} />;
    default:
      return <WorkspacesPage ctx={ctx} platform={platform} />;
  }
}
