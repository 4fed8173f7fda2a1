/**
 * The sign-in dialog's server address rule: the text trimmed, `https://` put in front when it has
 * no scheme, then kept as origin and path without trailing slashes. Only https, or plain http to
 * this computer, is a server address an installed build may use.
 */

/** An example address of a team's own notes server, for the field and the refusal. */
export const EXAMPLE_SERVER = "https://notes.example.com";

export const PLAIN_HTTP_REFUSED = "Installed builds can only use plain http on localhost. This server needs https.";

export type FormedAddress = { ok: true; address: string; plainHttp: boolean } | { ok: false; error: string };

const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

/** Forms the typed text into a server address, or answers why it is not one. */
export function formServerAddress(text: string): FormedAddress {
  const notAddress = { ok: false as const, error: `That doesn't look like a server address. Try ${EXAMPLE_SERVER}` };
  const trimmed = text.trim();
  if (trimmed === "") return notAddress;
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return notAddress;
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.hostname === "") return notAddress;
  const address = `${url.origin}${url.pathname.replace(/\/+$/, "")}`;
  return { ok: true, address, plainHttp: url.protocol === "http:" && !LOOPBACK.has(url.hostname) };
}
