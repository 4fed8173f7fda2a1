// The smallest test page: calls one command through the page's transport and shows the answer, so
// the browser suite can check that test pages load under the shipped policy and reach the host.
import { revealOnLaunch } from "../src/native/commands";

const root = document.getElementById("root")!;
revealOnLaunch().then(
  (answer) => (root.textContent = `reveal_on_launch: ${JSON.stringify(answer)}`),
  (error: unknown) => (root.textContent = `refused: ${String(error)}`),
);
