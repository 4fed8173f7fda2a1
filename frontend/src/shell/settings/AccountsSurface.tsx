import { AccountsSettings, type AccountsPage } from "../start/AccountsSettings";
import { AiConnector } from "./AiConnector";
import type { SettingsPageContext } from "./pageContext";
import { parseAccountPage } from "./settingsModel";

/** The accounts surface of the settings window: the accounts view, on the page the window shows. */
export default function AccountsSurface({ ctx, onClose }: { ctx: SettingsPageContext; onClose(): void }) {
  const initial: AccountsPage = parseAccountPage(ctx.page) ?? { kind: "add-account" };
  // The view keeps its own page once shown: a move in the window's navigation mounts it afresh.
  return (
    <AccountsSettings
      key={ctx.page}
      initial={initial}
      aiConnector={(accountKey) => <AiConnector accountKey={accountKey} />}
      onClose={onClose}
      // Its statuses go to the window's status line.
      say={ctx.say}
    />
  );
}
