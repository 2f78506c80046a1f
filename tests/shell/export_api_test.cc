// Placeholder: filled in as these tests land.
