// The whole page, as the shipped entry mounts it, served by the test door so that its scripted
// folder picker answers the page's dialogs.
import "../src/main";
