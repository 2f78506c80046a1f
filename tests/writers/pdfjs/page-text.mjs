// Prints the text PDF.js reads from a PDF file, as a JSON list with one
// string per page: node page-text.mjs FILE.pdf
// Given several files, prints one such list a line, file by file.
import { readFileSync } from 'node:fs';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';

async function pageTexts(path) {
  const data = new Uint8Array(readFileSync(path));
  const doc = await getDocument({ data, useSystemFonts: false, verbosity: 0 }).promise;
  const pages = [];
  for (let n = 1; n <= doc.numPages; n++) {
    const content = await (await doc.getPage(n)).getTextContent();
    pages.push(content.items.map((item) => item.str + (item.hasEOL ? '\n' : '')).join(''));
  }
  await doc.destroy();
  return JSON.stringify(pages);
}

const files = process.argv.slice(2);
if (files.length === 1) {
  process.stdout.write(await pageTexts(files[0]));
} else {
  for (const file of files) process.stdout.write((await pageTexts(file)) + '\n');
}
