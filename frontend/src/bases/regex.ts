/**
 * Regular expressions of the Bases expression language, compiled on first use and refused when their
 * source could backtrack without end (back-references, or a quantified group holding an alternation
 * or a quantifier), so that no hostile pattern runs.
 */
import { ExprError } from "./values";

/** The longest regular expression source compiled. */
const MAX_REGEX_SOURCE = 500;

/** Whether a source could backtrack without end. */
function couldBacktrackWithoutEnd(source: string): boolean {
  if (/\\[1-9]|\\k</.test(source)) return true;
  const groups: { holds: boolean }[] = [{ holds: false }];
  const quantifier = (c: string | undefined) => c === "*" || c === "+" || c === "{";
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === "\\") {
      i++;
    } else if (c === "[") {
      for (i++; i < source.length && source[i] !== "]"; i++) if (source[i] === "\\") i++;
    } else if (c === "(") {
      groups.push({ holds: false });
    } else if (c === "|") {
      groups[groups.length - 1].holds = true;
    } else if (quantifier(c)) {
      groups[groups.length - 1].holds = true;
    } else if (c === ")" && groups.length > 1) {
      const group = groups.pop()!;
      const quantified = quantifier(source[i + 1]);
      if (group.holds && quantified) return true;
      if (group.holds || quantified) groups[groups.length - 1].holds = true;
    }
  }
  return false;
}

const compiled = new Map<string, RegExp>();

/** The compiled expression for a source and flags; failures throw `ExprError` with the user's message. */
export function compileRegex(source: string, flags: string): RegExp {
  const key = `${flags}/${source}`;
  const known = compiled.get(key);
  if (known) return known;
  if (source.length > MAX_REGEX_SOURCE) throw new ExprError("the regular expression is too long");
  if (couldBacktrackWithoutEnd(source))
    throw new ExprError("the regular expression is not run: it could take too long");
  let re: RegExp;
  try {
    re = new RegExp(source, flags);
  } catch {
    throw new ExprError(`the regular expression /${source}/ could not be read`);
  }
  if (compiled.size > 500) compiled.clear();
  compiled.set(key, re);
  return re;
}
