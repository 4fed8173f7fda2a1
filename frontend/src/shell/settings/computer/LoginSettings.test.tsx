import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { FakeHost } from "../../../native/testing/fakeHost";
import { testRoot } from "../../testing/testRoot";
import { LoginSettings } from "./LoginSettings";

const root = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost();
  uninstall = host.install();
  host.answer("get_open_at_login", () => ({ supported: true, enabled: false, ask: false, tray: true }));
});
afterEach(() => uninstall());

const settle = () => act(async () => new Promise((done) => setTimeout(done, 10)));
const toggle = () => document.querySelector<HTMLInputElement>('input[role="switch"]')!;

it("keeps the status the host last gave when a change is refused, and shows the refusal", async () => {
  host.refuse("set_open_at_login", "Couldn't change opening at login: Permission denied");
  root.render(<LoginSettings platform="windows" />);
  expect(toggle().disabled, "disabled until the status is read").toBe(true);
  await settle();
  expect(toggle().disabled).toBe(false);
  expect(document.body.textContent).toContain("from its icon in the tray.");

  await act(async () => toggle().click());
  await settle();
  expect(document.querySelector('[role="alert"]')?.textContent).toBe(
    "Couldn't change opening at login: Permission denied",
  );
  expect(toggle().checked).toBe(false);
  expect(host.calls.filter((c) => c.name === "set_open_at_login").map((c) => c.body)).toEqual([{ enabled: true }]);
});
