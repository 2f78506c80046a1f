// Placeholder: filled in as this unit lands.
int main() { return 0; }
