// Debian's Chromium for the page's benchmarks, started the way the browser suite starts it: never a
// downloaded browser, headless, and quiet on the network.
import { chromium } from "../../frontend/node_modules/playwright-core/index.mjs";

export const launchChromium = () =>
  chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update"],
  });
