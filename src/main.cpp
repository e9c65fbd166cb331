// Program entry: arguments, alias expansion, parse, dispatch, error line, exit status.
int main() { return 0; }
