// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/serverClient";
import { invitationLine, inviteOf, noPasswordHint, otherAddressHint, resetRefusal } from "./signInWords";

const refused = (status: number, body: unknown) => new ApiError(status, "raw server text", body);

describe("a refused password reset", () => {
  const host = "notes.example.com";
  it.each([
    [
      "no account",
      refused(400, { code: "no_account", message: "nobody" }),
      "There's no account for cy@example.test on notes.example.com. Check the address, or the server if your team runs its own, or sign up instead.",
    ],
    [
      "a 404 without a code",
      refused(404, null),
      "There's no account for cy@example.test on notes.example.com. Check the address, or the server if your team runs its own, or sign up instead.",
    ],
    [
      "a failed send, with the server's sentence",
      refused(502, { code: "send_failed", message: "Mail   relay down." }),
      "The reset email couldn't be sent. Mail relay down. Try again in a minute, or contact whoever runs this server.",
    ],
    [
      "a failed send without a sentence",
      refused(502, { code: "send_failed" }),
      "The reset email couldn't be sent. Try again in a minute, or contact whoever runs this server.",
    ],
    [
      "too many, with the server's sentence",
      refused(429, { code: "too_many_requests", message: "Wait 60 minutes." }),
      "Wait 60 minutes.",
    ],
    [
      "too many, the server's text being a page",
      refused(429, { code: "too_many_requests", message: "<html>\n<body>slow down</body>" }),
      "Too many reset requests for this address. Try again in an hour.",
    ],
    [
      "no mail set up",
      refused(501, { error: "EMAIL_NOT_CONFIGURED", message: "smtp missing" }),
      "This server can't send email, so passwords can't be reset from here. Ask whoever runs it to set a new password for you.",
    ],
    ["any other refusal", refused(500, { code: "internal", message: "stack trace" }), "Could not request a reset."],
    ["no answer at all", new TypeError("Failed to fetch"), "Could not request a reset."],
  ])("%s", (_, error, text) => {
    expect(resetRefusal(error, "cy@example.test", host)).toBe(text);
  });
});

describe("the hints of the email form", () => {
  it("names the invited address only when another one is typed, case ignored", () => {
    expect(otherAddressHint("Cy@Example.test", " cy@example.TEST ")).toBeNull();
    expect(otherAddressHint("cy@example.test", "")).toBeNull();
    expect(otherAddressHint(null, "bo@example.test")).toBeNull();
    expect(otherAddressHint("cy@example.test", "bo@example.test")).toBe(
      "This invitation was sent to cy@example.test. Use that address, or it can't be accepted.",
    );
  });

  it("explains a missing password only for a wrong password where a provider is offered", () => {
    expect(noPasswordHint("Invalid email or password", ["google"], true)).toBe(
      "First joined with Google? That account has no password. Use the “Continue with” button above, or use “Forgot password?” to set one.",
    );
    expect(noPasswordHint("invalid EMAIL or password", ["microsoft"], false)).toBe(
      "First joined with Microsoft? That account has no password. Use the “Continue with” button above.",
    );
    expect(noPasswordHint("Invalid email or password", [], true)).toBeNull();
    expect(noPasswordHint("Too many attempts", ["google"], true)).toBeNull();
  });
});

describe("the invitation a sign-in is for", () => {
  it("reads the invitation preview and words it for a member, a guest and an added account", () => {
    const member = inviteOf({ id: "i1", email: "cy@example.test", organizationName: "Team", inviterName: "Ada" })!;
    expect(invitationLine(member, false)).toBe(
      "Ada invited cy@example.test to join Team. Sign in as cy@example.test to accept it.",
    );
    const guest = inviteOf({
      email: "cy@example.test",
      orgName: "Team",
      role: "guest",
      guestChannels: ["Plans", "Notes", "Ideas"],
    })!;
    expect(guest.guestChannels).toBe("Plans, Notes and Ideas");
    expect(invitationLine(guest, true)).toBe(
      "A teammate invited cy@example.test to join Team as a guest. Sign in as cy@example.test to accept it. The accounts signed in here stay signed in.",
    );
    expect(inviteOf(null)).toBeNull();
  });
});
