// The whole archive of one layer is linked around this; the program is
// never run, only linked.
int main()
{
    return 0;
}
