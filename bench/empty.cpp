// The baseline for what starting a process costs: a program that does nothing.
int main()
{
    return 0;
}
