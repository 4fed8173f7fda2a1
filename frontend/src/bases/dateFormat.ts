/**
 * Date patterns (`date.format`) and relative times (`date.relative`) of the Bases expression
 * language, in local time with English names.
 */
import { ExprError } from "./values";

const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

const TOKEN = /\[[^\]]*\]|YYYY|YY|MMMM|MMM|MM|M|Do|DD|D|dddd|ddd|HH|H|hh|h|mm|m|ss|s|SSS|A|a|[A-Za-z]|[^A-Za-z[]+|\[/g;
const pad = (n: number, w = 2) => String(n).padStart(w, "0");

function ordinal(day: number): string {
  if (day % 100 >= 11 && day % 100 <= 13) return `${day}th`;
  return day + (["th", "st", "nd", "rd"][day % 10] ?? "th");
}

/** Formats the instant `ms` by a pattern such as "YYYY-MM-DD" or "Do MMMM [at] HH:mm". */
export function formatDatePattern(ms: number, pattern: string): string {
  if (pattern.length > 200) throw new ExprError("the date format is too long");
  const d = new Date(ms);
  const hour12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  const parts: Record<string, () => string> = {
    YYYY: () => pad(d.getFullYear(), 4),
    YY: () => pad(d.getFullYear() % 100),
    MMMM: () => MONTHS[d.getMonth()],
    MMM: () => MONTHS[d.getMonth()].slice(0, 3),
    MM: () => pad(d.getMonth() + 1),
    M: () => String(d.getMonth() + 1),
    Do: () => ordinal(d.getDate()),
    DD: () => pad(d.getDate()),
    D: () => String(d.getDate()),
    dddd: () => DAYS[d.getDay()],
    ddd: () => DAYS[d.getDay()].slice(0, 3),
    HH: () => pad(d.getHours()),
    H: () => String(d.getHours()),
    hh: () => pad(hour12),
    h: () => String(hour12),
    mm: () => pad(d.getMinutes()),
    m: () => String(d.getMinutes()),
    ss: () => pad(d.getSeconds()),
    s: () => String(d.getSeconds()),
    SSS: () => pad(d.getMilliseconds(), 3),
    A: () => (d.getHours() < 12 ? "AM" : "PM"),
    a: () => (d.getHours() < 12 ? "am" : "pm"),
  };
  return pattern.replace(TOKEN, (token) => {
    if (token.startsWith("[") && token.endsWith("]") && token.length >= 2) return token.slice(1, -1);
    const part = Object.hasOwn(parts, token) ? parts[token] : undefined;
    if (part) return part();
    if (/^[A-Za-z]$/.test(token)) throw new ExprError(`the date format token "${token}" is not read`);
    return token;
  });
}

const unit = (n: number, one: string, many: string) => (n === 1 ? one : `${n} ${many}`);

/** A relative time such as "3 days ago" or "in a month", from `ms` as seen at `now`. */
export function relativeTime(ms: number, now: number): string {
  const s = Math.abs(ms - now) / 1000;
  let text: string;
  if (s < 45) text = "a few seconds";
  else if (s < 90) text = "a minute";
  else if (s < 2700) text = unit(Math.round(s / 60), "a minute", "minutes");
  else if (s < 5400) text = "an hour";
  else if (s < 79_200) text = `${Math.round(s / 3600)} hours`;
  else if (s < 129_600) text = "a day";
  else if (s < 2_246_400) text = `${Math.round(s / 86_400)} days`;
  else if (s < 3_974_400) text = "a month";
  else if (s < 27_648_000) text = `${Math.round(s / 2_626_560)} months`;
  else if (s < 47_347_200) text = "a year";
  else text = `${Math.round(s / 31_557_600)} years`;
  return ms < now ? `${text} ago` : `in ${text}`;
}
