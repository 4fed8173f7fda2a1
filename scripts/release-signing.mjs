// Minisign texts made with an Ed25519 key in PEM: the public key as the application
// configuration holds it, and the signature of a package as the update manifest carries it.
// Used by scripts/package.mjs and by the tests that make their own packages.
import { createHash, createPrivateKey, createPublicKey, sign } from "node:crypto";
import { readFileSync } from "node:fs";

/** The key of `pem` (text or a file's path) with its raw public half and its 8-byte id. */
export function releaseKey(pem) {
  const privateKey = createPrivateKey(pem.includes("-----BEGIN") ? pem : readFileSync(pem));
  if (privateKey.asymmetricKeyType !== "ed25519") throw new Error("the signing key is not an Ed25519 private key");
  const raw = Buffer.from(createPublicKey(privateKey).export({ format: "jwk" }).x, "base64url");
  // The key id: the first 8 bytes of the public key's BLAKE2b-512 hash, so one key always has one id.
  const keyId = createHash("blake2b512").update(raw).digest().subarray(0, 8);
  return { privateKey, raw, keyId };
}

/** base64 of the minisign public key text. */
export function publicKeyText({ raw, keyId }) {
  const id = Buffer.from(keyId).reverse().toString("hex").toUpperCase();
  const line = Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  return Buffer.from(`untrusted comment: minisign public key ${id}\n${line}\n`).toString("base64");
}

/** The minisign signature text of `bytes` (of their BLAKE2b-512 hash), with `trusted` as its trusted comment. */
export function signatureText(key, bytes, trusted) {
  const hash = createHash("blake2b512").update(bytes).digest();
  const signature = sign(null, hash, key.privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), key.privateKey);
  const line = Buffer.concat([Buffer.from("ED"), key.keyId, signature]).toString("base64");
  return `untrusted comment: signature from the Tavlen release key\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
}
