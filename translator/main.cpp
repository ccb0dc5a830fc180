/*
 * Hands the whole run to run_translator, which never returns here.
 */
#include "translator.h"

int main()
{
    run_translator();
}
