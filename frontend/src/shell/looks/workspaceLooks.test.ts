import { expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { followWorkspaceLooks } from "./workspaceLooks";

it("paints the workspace's colour and accent on the root, following the personal choice and the theme", async () => {
  const root = document.createElement("html");
  const store = createAppStore();
  const stop = followWorkspaceLooks(store, root);
  const session = { user: { id: "u", email: "a@x.org" }, activeOrganizationId: "o1" };
  store.setState({ session, organizations: [{ id: "o1", name: "Team", colour: "teal", accent: "coral" }] });
  expect([root.dataset.orgColour, root.dataset.orgAccent, root.style.getPropertyValue("--accent")]).toEqual([
    "teal",
    "coral",
    "#B84A34",
  ]);

  root.setAttribute("data-theme", "dark");
  await Promise.resolve();
  expect(root.style.getPropertyValue("--accent")).toBe("#D79A8D");

  store.setState({
    organizations: [{ id: "o1", name: "Team", colour: "nope", accent: "nope", personal: { colour: "amber" } }],
  });
  expect([
    root.dataset.orgColour,
    root.hasAttribute("data-org-accent"),
    root.style.getPropertyValue("--accent"),
  ]).toEqual(["amber", false, ""]);
  stop();
});
