// Prints the HTML that markdown-it makes of a Markdown file, with raw HTML
// let through as a viewer that renders HTML would: render.mjs FILE.md
import { readFileSync } from "node:fs";
import MarkdownIt from "markdown-it";

const md = new MarkdownIt({ html: true });
process.stdout.write(md.render(readFileSync(process.argv[2], "utf8")));
