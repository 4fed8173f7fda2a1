import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { PRODUCT_NAME } from "./shell/product";
import { platformOf } from "./shell/platform";
import { transport } from "./native/transport";
import { startConsoleForwarding } from "./shell/consoleForwarding";
import "./styles/index.css";

// The transport first: in serve mode it takes the token out of the address bar before anything else
// can read or keep the address.
transport();
startConsoleForwarding();
document.title = PRODUCT_NAME;
document.documentElement.setAttribute("data-platform", platformOf(navigator.userAgent));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
