/**
 * Free addresses for workspaces and channels made from a name: the name in lower case with every
 * run of other characters than a-z and 0-9 turned into "-", and, when the server says that address
 * is taken, the same with "-" and four random base-36 characters, five times at most.
 */
import { ApiError } from "./serverClient";

const TRIES = 6;
const TAKEN_WORDS = ["slug", "exist", "taken", "unique", "duplicate"];

/** A name's address form: "Marketing & Sales" is "marketing-sales"; nothing left is "vault". */
export function addressForm(name: string): string {
  const address = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return address === "" ? "vault" : address;
}

/** True when the server refused an address because another thing has it. */
function isAddressTaken(error: unknown): boolean {
  if (!(error instanceof ApiError) || ![400, 409, 422].includes(error.status)) return false;
  let body: string;
  try {
    body = JSON.stringify(error.body ?? "");
  } catch {
    body = "";
  }
  const text = `${error.message} ${body}`.toLowerCase();
  return TAKEN_WORDS.some((word) => text.includes(word));
}

function randomPart(random: () => number): string {
  let part = "";
  for (let i = 0; i < 4; i += 1) part += Math.floor(random() * 36).toString(36);
  return part;
}

/**
 * Runs `attempt` with the name's address, and again with a random ending while the server answers
 * that the address is taken; any other failure ends the tries at once. After six taken addresses
 * the failure is 409 "Could not find an available channel URL".
 */
export async function withFreeAddress<T>(
  name: string,
  attempt: (address: string) => Promise<T>,
  random: () => number = Math.random,
): Promise<T> {
  const base = addressForm(name);
  for (let tried = 0; tried < TRIES; tried += 1) {
    try {
      return await attempt(tried === 0 ? base : `${base}-${randomPart(random)}`);
    } catch (error) {
      if (!isAddressTaken(error)) throw error;
    }
  }
  throw new ApiError(409, "Could not find an available channel URL");
}
