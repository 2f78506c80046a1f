// What Save will produce, in numbers and in the Save bar's words. Pure: no
// page, so the tests run it under Node as it is.

import { plural, shortFolder } from './format.js';

const LAYOUT_WORDS = { combined: 'one file with everything', separate: 'one file each', daily: 'one file per day' };

// fileCount is the number of files a save makes: per format one file, one
// per conversation or one per day (days: the days of the conversations).
export function fileCount({ layout, formats, conversations, days }) {
  if (layout === 'separate') return conversations * formats;
  if (layout !== 'daily') return formats;
  return days * formats;
}

// saveSummary is the Save bar's line: the conversations picked, the file
// types (by their names) and layout, and the files it makes in folder.
export function saveSummary({ conversations, formatNames, layout, files, folder }) {
  const parts = [plural(conversations, 'conversation', 'conversations')];
  if (formatNames.length === 0) {
    parts.push('choose a file type');
  } else {
    parts.push(formatNames.join(' + '));
    parts.push(LAYOUT_WORDS[layout]);
  }
  let line = parts.join(' · ');
  if (conversations && formatNames.length) {
    // An empty folder field saves into the Documents folder, as Save says.
    line += ' → ' + plural(files, 'file', 'files') + ' into ' + (folder.trim() ? shortFolder(folder) : 'your Documents folder');
  }
  return line;
}

// hiddenSummary is the Save bar's word on hiding: "12 details hidden in 5
// conversations", or that nothing was found.
export function hiddenSummary({ details, conversations }) {
  if (!details) return 'no personal details found to hide';
  return plural(details, 'detail', 'details') + ' hidden in ' + plural(conversations, 'conversation', 'conversations');
}
