// The maker's contact that a build names to the map tile server in its User-Agent
// (TAVLEN_MAKER_SITE and TAVLEN_MAKER_EMAIL in the build's CMake cache), and the test a release
// holds it to: an https address and an e-mail address at real names, not the reserved placeholders
// an unconfigured build carries. Used by scripts/package.mjs.
import { existsSync, readFileSync } from "node:fs";
import { isIP } from "node:net";
import { join } from "node:path";

// Top-level names that never reach anyone, and the names kept for documentation.
const RESERVED_TOP = new Set(["invalid", "test", "example", "localhost", "local", "internal", "arpa"]);
const RESERVED_DOMAINS = ["example.com", "example.net", "example.org"];

/** Why `host` is no name a person could be reached at, or null when it is one. */
function hostFault(host) {
  const name = host.toLowerCase().replace(/\.$/, "");
  if (isIP(name.replace(/^\[|\]$/g, ""))) return "an address, not a name";
  const labels = name.split(".");
  if (labels.length < 2 || labels.some((label) => !/^[a-z0-9]([a-z0-9-]*[a-z0-9])?$/.test(label)))
    return "not a full domain name";
  if (RESERVED_TOP.has(labels.at(-1))) return `a reserved name (.${labels.at(-1)})`;
  const domain = RESERVED_DOMAINS.find((d) => name === d || name.endsWith(`.${d}`));
  if (domain) return `a reserved name (${domain})`;
  return null;
}

/** Why the contact is not a real one, as one line, or null when both parts are real. */
export function contactFault({ site, email }) {
  let url;
  try {
    url = new URL(site ?? "");
  } catch {
    return `TAVLEN_MAKER_SITE ${JSON.stringify(site ?? "")} is not a web address`;
  }
  if (url.protocol !== "https:") return `TAVLEN_MAKER_SITE ${site} is not an https address`;
  const siteFault = hostFault(url.hostname);
  if (siteFault) return `TAVLEN_MAKER_SITE ${site} is ${siteFault}`;
  const at = /^[^\s@<>(),;:"]+@([^\s@<>(),;:"]+)$/.exec(email ?? "");
  if (!at) return `TAVLEN_MAKER_EMAIL ${JSON.stringify(email ?? "")} is not an e-mail address`;
  const mailFault = hostFault(at[1]);
  if (mailFault) return `TAVLEN_MAKER_EMAIL ${email} is ${mailFault}`;
  return null;
}

/** The contact the build in `build` was configured with, from its CMake cache ({} when it has none). */
export function buildContact(build) {
  const cache = join(build, "CMakeCache.txt");
  if (!existsSync(cache)) return {};
  const text = readFileSync(cache, "utf8");
  const value = (name) => new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(text)?.[1];
  return { site: value("TAVLEN_MAKER_SITE"), email: value("TAVLEN_MAKER_EMAIL") };
}
