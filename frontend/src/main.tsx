import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { bootMark } from "./store/bootMarks";
import { PRODUCT_NAME } from "./shell/product";
import { platformOf } from "./shell/platform";
import { followTheme } from "./shell/theme";
import { forgetOldAtlasSettings } from "./shell/oldAtlasSettings";
import { StoreContext } from "./shell/storeContext";
import { transport } from "./native/transport";
import { startConsoleForwarding } from "./shell/consoleForwarding";
import { createAppStore } from "./store/appStore";
import { AccountManager } from "./server/accounts";
import { wireHostEvents } from "./shell/hostEvents";
import { shortcutLabel } from "./shell/shortcuts";
import { createChannelSeeder, nativeSeedHost } from "./sync/channelSeed";
import { starterNotes } from "./sync/starterNotes";
import "./styles/index.css";

// The transport first: in serve mode it takes the token out of the address bar before anything else
// can read or keep the address.
transport();
document.title = PRODUCT_NAME;
bootMark("script");
followTheme();
document.documentElement.setAttribute("data-platform", platformOf(navigator.userAgent));
forgetOldAtlasSettings();
startConsoleForwarding();

const platform = platformOf(navigator.userAgent);
const seeder = createChannelSeeder(
  nativeSeedHost(() => starterNotes(PRODUCT_NAME, (key, o) => shortcutLabel(platform, key, o), platform === "macos")),
);
const store = createAppStore({
  accounts: new AccountManager(),
  seedStarterNotes: (epoch) => seeder.seedChannel(epoch, { path: store.getState().vault?.path }),
});
// Subscribed before the first render, so that a quit asked for at once still finds its listener.
wireHostEvents(store);
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StoreContext.Provider value={store}>
      <AppShell />
    </StoreContext.Provider>
  </StrictMode>,
);
bootMark("react-mount");
