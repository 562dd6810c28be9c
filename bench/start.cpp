// A program that only starts and ends, linked as the program is: the least that any run
// started the same way can cost, before it reads a byte. The benchmark's start-up figure.
int main() { return 0; }
