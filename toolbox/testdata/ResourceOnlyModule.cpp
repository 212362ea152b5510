// A module that exists for its resources.
int ResourceOnlyModuleAnchor = 0;
