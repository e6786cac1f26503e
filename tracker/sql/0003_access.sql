-- Who may do what. Every request from the panel runs as the role anon (the publishable key
-- carries no login), so anon gets exactly what the panel needs: the seven procedures, the member
-- list without private columns, and inserting its audit and notification rows. Everything else
-- is refused, whatever defaults the hosting platform grants on new objects.

do $$
begin
    if not exists (select 1 from pg_catalog.pg_roles where rolname = 'anon') then
        create role anon nologin noinherit;
    end if;
end;
$$;

grant usage on schema public to anon;

-- Platforms that grant everything on new tables to their API roles get those grants taken back.
do $$
declare
    r text;
begin
    foreach r in array array['anon', 'authenticated'] loop
        if exists (select 1 from pg_catalog.pg_roles where rolname = r) then
            execute format('revoke all on all tables in schema public from %I', r);
            execute format('revoke all on all sequences in schema public from %I', r);
            execute format('revoke all on all functions in schema public from %I', r);
        end if;
    end loop;
end;
$$;
revoke all on all tables in schema public from public;
revoke execute on all functions in schema public from public;
alter default privileges in schema public revoke execute on functions from public;

alter table public.members enable row level security;
alter table public.tasks enable row level security;
alter table public.task_members enable row level security;
alter table public.task_time_entries enable row level security;
alter table public.task_audit_log enable row level security;
alter table public.notifications enable row level security;

grant select on public.members_safe to anon;

grant execute on function
    public.timer_status(uuid),
    public.timer_minhas_tarefas(uuid),
    public.timer_start(uuid, uuid),
    public.timer_pause(uuid),
    public.timer_pausar_tarefa(uuid, uuid),
    public.task_finalizar(uuid),
    public.task_enviar_revisao(uuid, uuid[])
to anon;

-- The panel's audit rows: only its two actions, details an object with a short comment. The
-- task must exist (the foreign key checks it whatever the caller may read).
grant insert (task_id, action, details) on public.task_audit_log to anon;
create policy panel_audit_rows on public.task_audit_log
    for insert to anon
    with check (
        action in ('status_changed', 'review_requested')
        and jsonb_typeof(details) = 'object'
        and jsonb_typeof(details -> 'comment') = 'string'
        and char_length(details ->> 'comment') <= 500
        and octet_length(details::text) <= 2000
    );

-- The panel's review notifications: one type, about an existing task, to an existing member.
grant insert (recipient_id, type, task_id, message) on public.notifications to anon;
create policy panel_review_notifications on public.notifications
    for insert to anon
    with check (
        type = 'task_review_requested'
        and task_id is not null
        and char_length(message) between 1 and 500
    );
