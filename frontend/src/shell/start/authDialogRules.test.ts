import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_SERVER_URL } from "../../server/serverClient";
import { keepEmail, openingView, rememberedEmail, rememberEmailOn, setRememberEmail } from "./authDialogRules";

afterEach(() => localStorage.clear());

describe("the view the sign-in dialog opens on", () => {
  it.each([
    ["a pending server link", "managed", DEFAULT_SERVER_URL, true, "confirm-link"],
    ["a stored choice", "managed", DEFAULT_SERVER_URL, false, "form"],
    ["a stored choice that is not one", "other", DEFAULT_SERVER_URL, false, "choose-server"],
    ["no choice, the managed service", null, `${DEFAULT_SERVER_URL}/`, false, "choose-server"],
  ])("%s", (_, stored, address, link, view) => {
    if (stored !== null) localStorage.setItem("context.serverChoice", stored);
    expect(openingView(address, link)).toBe(view);
  });

  it("with no choice stored and another server in use, stores custom at once", () => {
    expect(openingView("https://notes.example.org", false)).toBe("form");
    expect(localStorage.getItem("context.serverChoice")).toBe("custom");
  });
});

describe("the remembered email", () => {
  it("is kept after a sign-in only while the option is on, and forgotten at once when it is turned off", () => {
    keepEmail("ada@example.test");
    expect(rememberedEmail()).toBe("");
    setRememberEmail(true);
    keepEmail(" ada@example.test ");
    expect([rememberEmailOn(), rememberedEmail()]).toEqual([true, "ada@example.test"]);
    keepEmail("  ");
    expect(localStorage.getItem("context.rememberedEmail")).toBeNull();
    keepEmail("bo@example.test");
    setRememberEmail(false);
    expect([localStorage.getItem("context.rememberEmail"), localStorage.getItem("context.rememberedEmail")]).toEqual([
      null,
      null,
    ]);
  });
});
