/*
 * Starts the application with its variant's web origin and extras.
 */
#include "app/startup.hpp"
#include "app/variant.hpp"

int main(int argc, char** argv) {
    return orvik::app::run(argc, argv, orvik::app::variant_web_origin(), orvik::app::variant_extras());
}
