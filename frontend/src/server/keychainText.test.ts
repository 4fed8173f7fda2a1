import { describe, expect, it } from "vitest";
import { keychainSentence, withKeychainSentence } from "./keychainText";

describe("keychain failures as a person reads them", () => {
  it.each([
    [
      "keychain set (session-v3:http://127.0.0.1:4000|u1): No keychain is running on this computer (no Secret Service on the session bus), so the sign-in can't be kept.",
      /^No keychain is running on this computer, so Tavlen can't keep you signed in\. Start your desktop's keyring/,
    ],
    [
      "keychain get (session-v3:x|u): Cannot create an item in a locked collection",
      /^This computer's keychain didn't keep your sign-in\. Unlock your keyring/,
    ],
    ["keychain entry (k): the key holds a NUL character", /^This computer's keychain didn't keep your sign-in/],
  ])("%s", (host, shown) => {
    const sentence = keychainSentence(host)!;
    expect(sentence).toMatch(shown);
    expect(sentence).not.toMatch(/session-v3|Secret Service|collection/);
  });

  it("leaves other failures as they are", async () => {
    expect(keychainSentence("invalid args `value` for command `keychain_set`: missing")).toBeNull();
    const other = new Error("Couldn't reach the server.");
    await expect(withKeychainSentence(() => Promise.reject(other))).rejects.toBe(other);
    await expect(
      withKeychainSentence(() =>
        Promise.reject(new Error("keychain set (k): No keychain is running on this computer")),
      ),
    ).rejects.toThrow(/^No keychain is running on this computer, so Tavlen/);
  });
});
