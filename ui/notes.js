// Files for a notes app: the folder and name templates, the front matter's
// tags, names notes apps accept and action items as tasks, kept with the
// page's other choices and sent with every export.

import { $ } from './dom.js';
import { text } from './format.js';
import { addFormPart, onSettings, saveSettings } from './settings.js';

const tagList = (s) => s.split(',').map((t) => t.trim()).filter(Boolean);

// notesChoices is what the export call and a saved export take from them.
export function notesChoices() {
  return {
    folderTemplate: $('folderTemplate').value.trim(),
    nameTemplate: $('nameTemplate').value.trim(),
    notesNames: $('notesNames').checked,
    taskLines: $('taskLines').checked,
    tags: tagList($('tags').value),
  };
}

addFormPart(notesChoices);

onSettings((S, previous, loaded) => {
  if (!loaded) return;
  $('folderTemplate').value = text(S.folderTemplate);
  $('nameTemplate').value = text(S.nameTemplate);
  $('tags').value = Array.isArray(S.tags) ? S.tags.map(text).join(', ') : '';
  $('notesNames').checked = !!S.notesNames;
  $('taskLines').checked = !!S.taskLines;
  // Open when anything in it is set, so no choice hides.
  const c = notesChoices();
  $('notesOptions').open = !!(c.folderTemplate || c.nameTemplate || c.tags.length || c.notesNames || c.taskLines);
});

for (const id of ['folderTemplate', 'nameTemplate', 'tags', 'notesNames', 'taskLines']) {
  $(id).addEventListener('change', () => saveSettings());
}
