/* Defines a single C function that just returns 0. */
int badrc_marker(void)
{
    return 0;
}
