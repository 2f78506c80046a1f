// Placeholder: filled in as this unit lands.
