// The program of a layer's link check (CMakeLists.txt): it does nothing; its
// link takes in every object of one layer of conv-track against the layers
// below it alone, and fails where the layer uses one above.

int main() { return 0; }
