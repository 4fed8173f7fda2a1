// @vitest-environment node
import { describe, expect, it } from "vitest";
import { withKeychainSentence } from "./keychainText";

const refusedWith = (text: string) => withKeychainSentence(() => Promise.reject(new Error(text)));

describe("keychain failures as a person reads them", () => {
  it.each([
    [
      "keychain set (session-v3:http://127.0.0.1:4000|u1): No keychain is running on this computer (no Secret Service on the session bus), so the sign-in can't be kept.",
      /^No keychain is running on this computer, so Tavlen can't keep you signed in\. Start your desktop's keyring/,
    ],
    [
      "keychain set (session-v3:x|u): Cannot create an item in a locked collection",
      /^This computer's keychain didn't keep your sign-in\. Unlock your keyring/,
    ],
    [
      "keychain get (session-v3:x|u): the keyring holding it is locked and was not unlocked",
      /^This computer's keychain couldn't be read, so your sign-in can't be used yet\. Unlock your keyring/,
    ],
    [
      "keychain get (session-v3:x|u): No keychain is running on this computer (no Secret Service on the session bus)",
      /^No keychain is running on this computer, so Tavlen can't keep you signed in\./,
    ],
    ["keychain entry (k): the key holds a NUL character", /^This computer's keychain didn't keep your sign-in/],
  ])("%s", async (host, shown) => {
    const failure = await refusedWith(host).catch((e: Error) => e);
    expect(failure.message).toMatch(shown);
    expect(failure.message).not.toMatch(/session-v3|Secret Service|collection/);
  });

  it("leaves other failures as they are", async () => {
    const other = new Error("invalid args `value` for command `keychain_set`: missing");
    await expect(withKeychainSentence(() => Promise.reject(other))).rejects.toBe(other);
    await expect(withKeychainSentence(async () => "kept")).resolves.toBe("kept");
  });
});
