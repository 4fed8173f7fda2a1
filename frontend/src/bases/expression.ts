/**
 * The reader of the Bases expression language: text in, a tree of plain records out. The tree is
 * data, walked by the evaluator; nothing is ever compiled to code. Limits: 4000 characters and 64
 * levels of nesting, so a hostile text cannot exhaust the reader.
 */
import { ExprError } from "./values";

/** A node of an expression tree. */
export type ExprNode =
  | { t: "num"; v: number }
  | { t: "str"; v: string }
  | { t: "re"; source: string; flags: string }
  | { t: "lit"; v: boolean | null }
  | { t: "name"; name: string }
  | { t: "list"; items: ExprNode[] }
  | { t: "obj"; entries: [string, ExprNode][] }
  | { t: "member"; obj: ExprNode; name: string }
  | { t: "call"; callee: ExprNode; args: ExprNode[] }
  | { t: "index"; obj: ExprNode; index: ExprNode }
  | { t: "unary"; op: "!" | "-"; arg: ExprNode }
  | { t: "bin"; op: string; l: ExprNode; r: ExprNode };

/** The longest expression text read. */
const MAX_EXPRESSION_LENGTH = 4000;
/** The deepest nesting read. */
const MAX_NESTING = 64;

type Token =
  | { k: "num"; v: number; at: number }
  | { k: "str"; v: string; at: number }
  | { k: "re"; source: string; flags: string; at: number }
  | { k: "name"; v: string; at: number }
  | { k: "op"; v: string; at: number };

const SPACE = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\r";
const NAME_START = /[\p{L}_$]/u;
const NAME_PART = /[\p{L}\p{N}_$]/u;
const LETTER_OR_UNDERSCORE = /[\p{L}_]/u;
const TWO = ["==", "!=", "<=", ">=", "&&", "||"];
const ONE = "!<>+-*/%().,[]{}:";

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  const operandMayStart = () => {
    const last = tokens[tokens.length - 1];
    return !last || (last.k === "op" && last.v !== ")" && last.v !== "]" && last.v !== "}");
  };
  while (i < text.length) {
    const c = text[i];
    if (SPACE(c)) {
      i++;
      continue;
    }
    const at = i;
    if (c === '"' || c === "'") {
      let out = "";
      i++;
      for (;;) {
        if (i >= text.length) throw new ExprError("a text value is not closed");
        const d = text[i];
        if (d === c) break;
        if (d === "\\") {
          i++;
          if (i >= text.length) throw new ExprError("a text value is not closed");
          const e = text[i];
          out += e === "n" ? "\n" : e === "t" ? "\t" : e;
        } else out += d;
        i++;
      }
      i++;
      tokens.push({ k: "str", v: out, at });
      continue;
    }
    if (c >= "0" && c <= "9") {
      const m = /\d+(?:\.\d+)?/y;
      m.lastIndex = i;
      const found = m.exec(text)![0];
      i += found.length;
      tokens.push({ k: "num", v: Number(found), at });
      continue;
    }
    if (NAME_START.test(c)) {
      let j = i + 1;
      for (; j < text.length; j++) {
        const d = text[j];
        if (NAME_PART.test(d)) continue;
        if (d === "-" && j + 1 < text.length && LETTER_OR_UNDERSCORE.test(text[j + 1])) continue;
        break;
      }
      tokens.push({ k: "name", v: text.slice(i, j), at });
      i = j;
      continue;
    }
    if (c === "/" && operandMayStart()) {
      let j = i + 1;
      let inClass = false;
      for (;;) {
        if (j >= text.length) throw new ExprError("a regular expression is not closed");
        const d = text[j];
        if (d === "\\") j += 2;
        else if (inClass) {
          if (d === "]") inClass = false;
          j++;
        } else if (d === "[") {
          inClass = true;
          j++;
        } else if (d === "/") break;
        else j++;
      }
      const source = text.slice(i + 1, j);
      let k = j + 1;
      while (k < text.length && text[k] >= "a" && text[k] <= "z") k++;
      const flags = text.slice(j + 1, k);
      if (![...flags].every((f) => "gimsuy".includes(f))) {
        throw new ExprError(`unknown regular expression flags "${flags}"`);
      }
      tokens.push({ k: "re", source, flags, at });
      i = k;
      continue;
    }
    const two = text.slice(i, i + 2);
    if (TWO.includes(two)) {
      tokens.push({ k: "op", v: two, at });
      i += 2;
      continue;
    }
    if (ONE.includes(c)) {
      tokens.push({ k: "op", v: c, at });
      i++;
      continue;
    }
    throw new ExprError(`unexpected "${String.fromCodePoint(text.codePointAt(i)!)}"`);
  }
  return tokens;
}

const PRECEDENCE: Record<string, number> = {
  "||": 1,
  "&&": 2,
  "==": 3,
  "!=": 3,
  "<": 4,
  ">": 4,
  "<=": 4,
  ">=": 4,
  "+": 5,
  "-": 5,
  "*": 6,
  "/": 6,
  "%": 6,
};

const tokenText = (t: Token): string =>
  t.k === "str" ? JSON.stringify(t.v) : t.k === "re" ? `/${t.source}/${t.flags}` : String(t.v);

class Reader {
  private at = 0;
  private depth = 0;
  constructor(private readonly tokens: Token[]) {}

  private peek(): Token | undefined {
    return this.tokens[this.at];
  }
  private next(): Token {
    const t = this.tokens[this.at++];
    if (!t) throw new ExprError("the expression ends too soon");
    return t;
  }
  private isOp(v: string): boolean {
    const t = this.peek();
    return t !== undefined && t.k === "op" && t.v === v;
  }
  private expect(v: string): void {
    const t = this.peek();
    if (!t) throw new ExprError("the expression ends too soon");
    if (t.k !== "op" || t.v !== v) throw new ExprError(`expected "${v}"`);
    this.at++;
  }
  private enter(): void {
    if (++this.depth > MAX_NESTING) throw new ExprError("the expression is nested too deeply");
  }

  whole(): ExprNode {
    const node = this.binary(1);
    const rest = this.peek();
    if (rest) throw new ExprError(`unexpected text at ${rest.at + 1}`);
    return node;
  }

  private binary(level: number): ExprNode {
    if (level > 6) return this.prefix();
    let left = this.binary(level + 1);
    for (;;) {
      const t = this.peek();
      if (!t || t.k !== "op" || PRECEDENCE[t.v] !== level) return left;
      this.at++;
      const right = this.binary(level + 1);
      left = { t: "bin", op: t.v, l: left, r: right };
    }
  }

  private prefix(): ExprNode {
    if (this.isOp("!") || this.isOp("-")) {
      const op = (this.next() as { v: string }).v as "!" | "-";
      this.enter();
      const arg = this.prefix();
      this.depth--;
      return { t: "unary", op, arg };
    }
    return this.postfix(this.primary());
  }

  private list(close: string): ExprNode[] {
    const items: ExprNode[] = [];
    if (this.isOp(close)) {
      this.at++;
      return items;
    }
    for (;;) {
      items.push(this.nested());
      if (this.isOp(",")) {
        this.at++;
        continue;
      }
      this.expect(close);
      return items;
    }
  }

  private nested(): ExprNode {
    this.enter();
    const node = this.binary(1);
    this.depth--;
    return node;
  }

  private primary(): ExprNode {
    const t = this.next();
    switch (t.k) {
      case "num":
        return { t: "num", v: t.v };
      case "str":
        return { t: "str", v: t.v };
      case "re":
        return { t: "re", source: t.source, flags: t.flags };
      case "name":
        if (t.v === "true") return { t: "lit", v: true };
        if (t.v === "false") return { t: "lit", v: false };
        if (t.v === "null") return { t: "lit", v: null };
        return { t: "name", name: t.v };
    }
    const op = (t as { v: string }).v;
    if (op === "(") {
      const inner = this.nested();
      this.expect(")");
      return inner;
    }
    if (op === "[") {
      this.enter();
      const items = this.list("]");
      this.depth--;
      return { t: "list", items };
    }
    if (op === "{") {
      this.enter();
      const entries: [string, ExprNode][] = [];
      if (this.isOp("}")) this.at++;
      else
        for (;;) {
          const key = this.next();
          if (key.k !== "str" && key.k !== "name") throw new ExprError("expected a key");
          this.expect(":");
          entries.push([key.v, this.nested()]);
          if (this.isOp(",")) {
            this.at++;
            continue;
          }
          this.expect("}");
          break;
        }
      this.depth--;
      return { t: "obj", entries };
    }
    throw new ExprError(`unexpected "${tokenText(t)}"`);
  }

  private postfix(node: ExprNode): ExprNode {
    for (;;) {
      if (this.isOp(".")) {
        this.at++;
        const name = this.peek();
        if (!name || name.k !== "name") throw new ExprError('expected a name after "."');
        this.at++;
        node = { t: "member", obj: node, name: name.v };
      } else if (this.isOp("(")) {
        this.at++;
        this.enter();
        const args = this.list(")");
        this.depth--;
        node = { t: "call", callee: node, args };
      } else if (this.isOp("[")) {
        this.at++;
        const index = this.nested();
        this.expect("]");
        node = { t: "index", obj: node, index };
      } else return node;
    }
  }
}

/** Reads expression text into a tree; a failure throws an `ExprError` with the user's message. */
export function parseExpression(text: unknown): ExprNode {
  if (typeof text !== "string") throw new ExprError("not a text expression");
  if (text.length > MAX_EXPRESSION_LENGTH) throw new ExprError("the expression is too long");
  return new Reader(tokenize(text)).whole();
}
