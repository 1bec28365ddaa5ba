// The element rules of the particle update: the fixed order in which the reactions of each
// family run after the particle has moved (the pressure ignition lives with the phase changes).
#include "sim/reactions.h"

bool element_rules(UpdateCtx& ctx) {
    pressure_phase_changes(ctx);
    if (ctx.t == PLUT) plutonium_decay(ctx);
    if (ctx.t == METL || ctx.t == WATR || ctx.t == SPRK) wall_exchange(ctx);
    detector_trigger(ctx);
    if (ctx.t == ICE || ctx.t == SNOW) freeze_water(ctx);

    switch (ctx.t) {
    case PLNT:
        plant_growth(ctx);
        break;
    case ACID:
        acid_rules(ctx);
        if (ctx.t == FIRE) heat_loop(ctx); // acid that set off an explosive burns at once
        break;
    case NEUT:
        if (neutron_rules(ctx) > 0) heat_loop(ctx);
        break;
    case FIRE:
    case LAVA:
    case SPRK:
        heat_loop(ctx);
        break;
    case CLNE:
        clone_rules(ctx);
        break;
    default:
        break;
    }
    return ctx.died;
}
