/**
 * The Bases code that draws a Base page or embed: the page loads it as a chunk of its own the first
 * time a Base is shown.
 */
export { mountBasePage } from "./basePage";
export { fillBaseEmbed } from "./fillBaseEmbed";
